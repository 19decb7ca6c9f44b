// SPDX-License-Identifier: MIT
#include "daemon.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>

#include "cli.h"
#include "common/handle.h"
#include "common/pause.h"

namespace fwctl {
namespace {

std::string first_line(const std::string &path) {
    fw::unique_file file(std::fopen(path.c_str(), "r"));
    char line[256] = "";
    if (!file || !std::fgets(line, sizeof line, file.get())) return "";
    line[std::strcspn(line, "\n")] = '\0';
    return line;
}

// The base name of a process's argv[0], from its NUL-separated command line.
std::string program_name(const std::string &pid) {
    fw::unique_file file(std::fopen(("/proc/" + pid + "/cmdline").c_str(), "r"));
    char first[256] = "";
    if (!file) return "";
    std::size_t length = std::fread(first, 1, sizeof first - 1, file.get());
    first[length] = '\0';
    const char *slash = std::strrchr(first, '/');
    return slash ? slash + 1 : first;
}

// Named as killall and pidof name a process: by its command name, or by the base name of its
// argv[0] (all that a daemon started behind a wrapper, such as a memory checker, keeps).
bool is_daemon(const std::string &pid) {
    return first_line("/proc/" + pid + "/comm") == daemon_name || program_name(pid) == daemon_name;
}

}  // namespace

std::vector<pid_t> daemon_processes() {
    std::vector<pid_t> found;
    fw::unique_dir proc(opendir("/proc"));
    if (!proc) return found;
    while (dirent *entry = readdir(proc.get())) {
        if (!std::isdigit(static_cast<unsigned char>(entry->d_name[0]))) continue;
        if (is_daemon(entry->d_name)) found.push_back(static_cast<pid_t>(std::atol(entry->d_name)));
    }
    return found;
}

std::optional<pid_t> ready_daemon() {
    long pid = 0;
    if (!parse_whole(first_line(daemon_pid_file), 1, 1L << 30, pid)) return std::nullopt;
    for (pid_t running : daemon_processes())
        if (running == pid) return running;
    return std::nullopt;  // a pid file left behind by a daemon that is gone
}

std::optional<long> scan_result() {
    long result = 0;
    if (!parse_whole(first_line(scan_done_marker), -2147483648L, 2147483647L, result))
        return std::nullopt;
    return result;
}

double now_seconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

void sleep_seconds(double seconds) {
    fw::pause_microseconds(static_cast<long long>(seconds * 1e6));
}

}  // namespace fwctl
