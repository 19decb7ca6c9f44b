// SPDX-License-Identifier: MIT
// Reading the QoS engine's report "/tmp/iqos_detail": its lines, the device's block and the
// values of its key lines.
//
// A value line is a key, one separating token and the value, split by white space. Numbers are
// the third token; texts the rest of the line after the second token (with the white space that
// follows it), ending at the first "@" or the line feed.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string_view>

namespace fw::dil {

inline constexpr const char *iqos_report_path = "/tmp/iqos_detail";
// How much of the report is read: a block for each of at most 256 devices, each a few summary
// lines and at most 256 applications of a few lines, lines of 128 characters, fit in 16 MiB.
inline constexpr std::size_t iqos_report_bound = 16u << 20;

// The report is read line by line, at most 127 characters of each: the rest of a longer line
// is skipped, never read as a line of its own (a client's long name cannot set another key).
struct report_line {
    char text[128];
};

// The next line of the report into `line`; false at the end of the file.
bool next_line(FILE *report, report_line &line);

// Reads lines until one holds mac (either letter case); false at the end of the file first.
bool find_device_block(FILE *report, const char *mac, report_line &line);

// White space as the readers' "%s" tokens know it (also in the DHCP fact files).
bool is_blank(char c);

bool contains_ignoring_case(std::string_view line, std::string_view key);

std::string_view text_value(const char *line);
int integer_value(const char *line);
double real_value(const char *line);

// "%d" on text: white space, a sign, digits; 0 when there are none; clamped to int.
int read_integer(std::string_view text);
// A number truncated toward zero, clamped to int (0 for NaN).
int truncated(double value);

}  // namespace fw::dil
