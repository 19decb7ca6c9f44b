// SPDX-License-Identifier: MIT
#include "common/stdout_line.h"

#include <cstdarg>
#include <cstdio>

namespace fw {

// Formats through vprintf and then flushes; callers supply their own newline in the format.
void stdout_line(const char *format, ...) {
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::fflush(stdout);
}

}  // namespace fw
