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

// The call site that a console line names ("****<function>(<line>):..."): the exported function's
// name and a line number.
struct call_site {
    const char *function;
    int line;
};
#define FW_CALL_SITE (::fw::call_site{__func__, __LINE__})

// Prints one formatted line on the console; silently does nothing when it cannot be opened.
// errno is left as it was, so that a caller can still say why the call that failed failed.
void console_line(const char *format, ...) __attribute__((format(printf, 1, 2)));

// The file a table dump goes to: the caller's path, or the console when the path is null. Opened
// with mode "w" (created or truncated) and closed when the object goes out of scope.
class dump_file {
public:
    explicit dump_file(const char *path);

    explicit operator bool() const { return static_cast<bool>(file_); }
    FILE *get() const { return file_.get(); }

private:
    unique_file file_;
};

}  // namespace fw
