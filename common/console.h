// SPDX-License-Identifier: MIT
// Console lines and table dumps.
//
// Every diagnostic of the detection family is one line on the router's console: the console is
// opened, the line printed and the console closed again, so that no process keeps it open and a
// missing console costs nothing but the line.
#pragma once

#include <cstdio>

#include "common/handle.h"

namespace fw {

inline constexpr const char *console_path = "/dev/console";

// Prints one formatted line on the console; silently does nothing when it cannot be opened.
void console_line(const char *format, ...) __attribute__((format(printf, 1, 2)));

// The file a table dump goes to: the caller's path, or the console when the path is null. Opened
// with mode "w" (created or truncated) and closed when the object goes out of scope.
class dump_file {
public:
    explicit dump_file(const char *path);

    explicit operator bool() const { return static_cast<bool>(file_); }
    FILE *get() const { return file_.get(); }

    // The frame line of every dump: 67 "=" characters and a newline.
    void separator();
    void print(const char *format, ...) __attribute__((format(printf, 2, 3)));

private:
    unique_file file_;
};

}  // namespace fw
