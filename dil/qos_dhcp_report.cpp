// SPDX-License-Identifier: MIT
#include "dil/qos_dhcp_report.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "common/text_input.h"

namespace fw::dil {
namespace {

// Start of token number `index` (0-based) of line, or its end when there are fewer tokens.
const char *token(const char *line, int index) {
    // In "app_count : 7", token 0 is "app_count", token 1 is ":" and token 2 is "7". The result
    // points into line and runs on to the line's end, not the token's.
    const char *p = line;
    for (int i = 0;; ++i) {
        while (*p && is_blank(*p)) ++p;
        // With too few tokens this returns the terminating NUL, so callers get an empty string and
        // never null.
        if (i == index || !*p) return p;
        while (*p && !is_blank(*p)) ++p;
    }
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

// The cast matters because isspace is undefined for negative values, which a plain char above 127
// can have.
bool is_blank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

bool contains_ignoring_case(std::string_view line, std::string_view key) {
    if (key.size() > line.size()) return false;
    for (std::size_t at = 0; at + key.size() <= line.size(); ++at) {
        std::size_t i = 0;
        while (i < key.size() && lower(line[at + i]) == lower(key[i])) ++i;
        if (i == key.size()) return true;
    }
    return false;
}

bool next_line(FILE *report, report_line &line) {
    return fw::read_line_head(report, line.text, sizeof line.text);
}

// Reads forward from the current position and leaves the matching line in `line`. A null MAC reads
// nothing.
bool find_device_block(FILE *report, const char *mac, report_line &line) {
    if (!mac) return false;
    while (next_line(report, line))
        if (contains_ignoring_case(line.text, mac)) return true;
    return false;
}

std::string_view text_value(const char *line) {
    // The value keeps the white space between the separating token and itself.
    const char *value = token(line, 1);
    while (*value && !is_blank(*value)) ++value;
    // For "app_name : My App@x" the value is " My App". The view points into the caller's line and
    // is valid only until the next line is read into it.
    return std::string_view(value, std::strcspn(value, "@\n"));
}

int integer_value(const char *line) { return read_integer(token(line, 2)); }

double real_value(const char *line) {
    const char *number = token(line, 2);
    return *number ? std::strtod(number, nullptr) : 0.0;
}

int read_integer(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size() && is_blank(text[at])) ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) negative = text[at++] == '-';
    long long value = 0;
    // Digits stop being added once value exceeds 2147483648, so long long can't overflow, yet
    // INT_MIN's magnitude still fits. "3000000000" is clamped to INT_MAX.
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at)
        if (value <= static_cast<long long>(INT_MAX) + 1) value = value * 10 + (text[at] - '0');
    if (negative) value = -value;
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

int truncated(double value) {
    // NaN fails both comparisons below and would reach the cast, which is undefined for it.
    if (std::isnan(value)) return 0;
    if (value >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (value <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(value);
}

}  // namespace fw::dil
