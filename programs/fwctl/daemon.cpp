#include "daemon.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>

#include "cli.h"
#include "common/handle.h"

namespace fwctl {
namespace {

std::string first_line(const std::string &path) {
    fw::unique_file file(std::fopen(path.c_str(), "r"));
    char line[256] = "";
    if (!file || !std::fgets(line, sizeof line, file.get())) return "";
    line[std::strcspn(line, "\n")] = '\0';
    return line;
}

}  // namespace

std::vector<pid_t> daemon_processes() {
    std::vector<pid_t> found;
    fw::unique_dir proc(opendir("/proc"));
    if (!proc) return found;
    while (dirent *entry = readdir(proc.get())) {
        if (!std::isdigit(static_cast<unsigned char>(entry->d_name[0]))) continue;
        if (first_line(std::string("/proc/") + entry->d_name + "/comm") == daemon_name)
            found.push_back(static_cast<pid_t>(std::atol(entry->d_name)));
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
    timespec pause{
        static_cast<time_t>(seconds),
        static_cast<long>((seconds - static_cast<double>(static_cast<time_t>(seconds))) * 1e9)};
    while (nanosleep(&pause, &pause) != 0) {}
}

}  // namespace fwctl
