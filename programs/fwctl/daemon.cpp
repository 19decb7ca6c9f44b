// SPDX-License-Identifier: MIT
#include "daemon.h"

#include <cstdio>
#include <cstring>

#include "cli.h"
#include "common/handle.h"
#include "processes.h"

namespace fwctl {
namespace {

// Reads single numbers from the first lines of small files and turns them into optional results.
// The pid counts only when a running process of the daemon's name has it too.
std::string first_line(const std::string &path) {
    fw::unique_file file(std::fopen(path.c_str(), "r"));
    char line[256] = "";
    if (!file || !std::fgets(line, sizeof line, file.get())) return "";
    line[std::strcspn(line, "\n")] = '\0';
    return line;
}

}  // namespace

std::vector<pid_t> daemon_processes() { return programs::processes_named(daemon_name); }

std::optional<pid_t> ready_daemon() {
    long pid = 0;
    if (!parse_whole(first_line(daemon_pid_file), 1, 1L << 30, pid)) return std::nullopt;
    for (pid_t running : daemon_processes())
        if (running == pid) return running;
    return std::nullopt;  // a pid file left behind by a daemon that is gone
}

std::optional<long> scan_result() {
    long result = 0;
    // The bounds are those of a signed 32-bit integer, so a negative result is accepted as well.
    if (!parse_whole(first_line(scan_done_marker), -2147483648L, 2147483647L, result))
        return std::nullopt;
    return result;
}

}  // namespace fwctl
