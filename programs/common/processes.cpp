// SPDX-License-Identifier: MIT
#include "processes.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <string>

#include "common/handle.h"
#include "numbers.h"

namespace programs {
namespace {

// The first bytes of a /proc file (command names and argv[0] are short), up to `stop`.
std::string proc_text(const std::string &path, char stop) {
    fw::unique_file file(std::fopen(path.c_str(), "r"));
    char text[256] = "";
    if (!file) return "";
    // One byte is kept back for the NUL, so longer text is cut at 255 bytes.
    const std::size_t length = std::fread(text, 1, sizeof text - 1, file.get());
    text[length] = '\0';
    if (char *end = std::strchr(text, stop)) *end = '\0';
    return text;
}

bool named(const std::string &pid, const char *name) {
    // Linux cuts comm to 15 characters, so a longer name can match only through argv[0] below.
    if (proc_text("/proc/" + pid + "/comm", '\n') == name) return true;
    const std::string first = proc_text("/proc/" + pid + "/cmdline", '\0');
    const std::size_t slash = first.rfind('/');
    return (slash == std::string::npos ? first : first.substr(slash + 1)) == name;
}

}  // namespace

std::vector<pid_t> processes_named(const char *name) {
    std::vector<pid_t> found;
    fw::unique_dir proc(opendir("/proc"));
    if (!proc) return found;
    while (const dirent *entry = readdir(proc.get())) {
        long pid = 0;
        // parse_whole accepts a leading sign, so the digit test comes first; entries such as
        // "self" are skipped here.
        if (!std::isdigit(static_cast<unsigned char>(entry->d_name[0])) ||
            !parse_whole(entry->d_name, 1, 1L << 30, pid))
            continue;
        // A process may end after readdir listed it; its files then no longer open, proc_text
        // returns empty text and the process is left out.
        if (named(entry->d_name, name)) found.push_back(static_cast<pid_t>(pid));
    }
    return found;
}

}  // namespace programs
