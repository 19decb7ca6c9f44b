// SPDX-License-Identifier: MIT
#include "common/process.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "common/files.h"
#include "common/heap.h"

namespace fw {
namespace {

// Searches a process's command line, read from /proc, for a text; what lies beyond this many bytes
// is not searched, and a process whose line cannot be read counts as no match.
constexpr std::size_t command_line_size = 4096;

}  // namespace

bool command_line_contains(pid_t pid, const char *text) {
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%ld/cmdline", static_cast<long>(pid));
    unique_fd file(open(path, O_RDONLY | O_CLOEXEC));
    if (!file) return false;
    // The extra byte leaves room for the terminator when the line fills the buffer.
    heap_ptr<char> buffer = zeroed_bytes(command_line_size + 1);
    if (!buffer) return false;
    char *line = buffer.get();
    std::size_t length = 0;
    while (length < command_line_size) {
        ssize_t n = read(file.get(), line + length, command_line_size - length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        length += static_cast<std::size_t>(n);
    }
    // NUL bytes separate the arguments and would stop strstr at the first; as spaces they let the
    // text span several.
    for (std::size_t i = 0; i < length; ++i)
        if (line[i] == '\0') line[i] = ' ';
    line[length] = '\0';
    return length > 0 && std::strstr(line, text) != nullptr;
}

}  // namespace fw
