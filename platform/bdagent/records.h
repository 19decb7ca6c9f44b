// SPDX-License-Identifier: MIT
// Appending one line to a record file of the stand-ins (one write, so lines never interleave).
#pragma once

#include <cstdarg>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "agent_files.h"

namespace bdagent {

inline void record(const char *path, const char *format, ...) __attribute__((format(printf, 2, 3)));

inline void record(const char *path, const char *format, ...) {
    char line[256];
    va_list arguments;
    va_start(arguments, format);
    int length = std::vsnprintf(line, sizeof line - 1, format, arguments);
    va_end(arguments);
    if (length < 0) return;
    if (length > static_cast<int>(sizeof line) - 2) length = sizeof line - 2;
    line[length++] = '\n';
    mkdir(records_directory, 0755);
    int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0) return;
    if (write(fd, line, static_cast<size_t>(length)) < 0) {}
    close(fd);
}

}  // namespace bdagent
