// SPDX-License-Identifier: MIT
// What the fuzz targets share: an NVRAM store in memory, the crawler's listing command answered
// in-process, the input cut into fields, files at fixed paths and checks that abort.
//
// A target is one LLVMFuzzerTestOneInput. It is linked two ways: with libFuzzer (the fuzz build)
// and with replay_main.cpp (the test suite replays the seed and regression inputs). Both run
// inside fwsandbox: the targets write the firmware's fixed paths and create segments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fwfuzz {

// ---- every run
// Called first by every target: now and then empties what grows with every run inside the
// sandbox's memory (the console log, the stand-ins' call journals).
void begin_run();

// ---- NVRAM in memory
// This program defines tolmNvramConfig_* itself, so the library's calls land here instead of in
// the stand-in store (no files, no locks: many thousands of runs a second). Every get hands out a
// fresh heap copy of exactly the value's size and frees it at the next store call, so reading past
// a value or keeping its pointer too long is caught by the sanitizers.
void nvram_clear();
void nvram_set(const std::string &key, std::string_view value);
std::string nvram_value(const std::string &key);  // "" when absent
int nvram_commits();                              // tolmNvramConfig_save calls since the clear

// ---- fixed commands
// This program defines system(). The library's fixed command lines are answered here, without a
// shell: by the target's answer when it set one (its status is system()'s), else the crawler's
// "ls ... | grep ... > /tmp/dal_list.log" writes `listing` to the listing file (what the shell
// would have printed). Any other command goes to the C library's system().
void set_crawler_listing(std::string_view listing);
int crawler_listings();  // how many times the crawler ran its listing command
using command_answer = int (*)(const std::string &command);
void set_command_answer(command_answer answer);
// The command lines the library ran since the last clear, in order.
std::vector<std::string> &commands_run();
// The file a command line sends its output to (the word after its last "> "), or "".
std::string output_path(const std::string &command);

// ---- input
// The input cut at NUL bytes into exactly `count` fields: missing ones are empty, NULs after the
// last cut are dropped. Seeds are written as fields joined by NUL.
std::vector<std::string> fields(const std::uint8_t *data, std::size_t size, std::size_t count);

// ---- files
void write_file(const std::string &path, std::string_view content);
void make_dirs(const std::string &path);

// Checks that hold for every input: a failure prints what and aborts (a finding for libFuzzer,
// a failed test for the replay).
[[noreturn]] void fail(const char *what, const char *detail = "");
inline void check(bool condition, const char *what, const char *detail = "") {
    if (!condition) fail(what, detail);
}
// The field of `width` bytes holds a NUL within its first `limit` + 1 bytes.
bool terminated_within(const char *field, std::size_t limit);

}  // namespace fwfuzz
