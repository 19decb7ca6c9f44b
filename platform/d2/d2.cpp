// SPDX-License-Identifier: MIT
// d2: the firmware's second configuration store and its command-line tool, as a stand-in.
//   d2 -s KEY          prints KEY's value as the first line of standard output (exit 1: no such
//   key) d2 -c KEY VALUE    stores VALUE under KEY
//
// Store: "/var/lib/d2/store", entries "KEY\0VALUE\0" back to back (keys and values hold any byte
// but NUL). Writers serialise on flock of "/var/lib/d2/lock" and replace the store by writing a
// temporary file, fsyncing it and renaming it over the old one.
// Every run appends its argument vector to "/tmp/d2/calls.log" first: each argument followed by
// a NUL, the record closed by a newline, so tests can see exactly what the tool was given.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/support/files.h"

namespace {

constexpr const char *store_dir = "/var/lib/d2";
constexpr const char *store_path = "/var/lib/d2/store";
constexpr const char *lock_path = "/var/lib/d2/lock";
constexpr const char *log_dir = "/tmp/d2";
constexpr const char *log_path = "/tmp/d2/calls.log";

void log_call(int argc, char **argv) {
    mkdir(log_dir, 0755);
    int fd = open(log_path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    std::string record;
    for (int i = 0; i < argc; ++i) record.append(argv[i]).push_back('\0');
    record.push_back('\n');
    flock(fd, LOCK_EX);
    platform_support::write_all(fd, record);
    close(fd);
}

// Held for the whole run: readers shared, writers exclusive.
class store_lock {
public:
    explicit store_lock(int operation) {
        mkdir("/var/lib", 0755);
        mkdir(store_dir, 0755);
        fd_ = open(lock_path, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd_ >= 0)
            while (flock(fd_, operation) != 0 && errno == EINTR) {}
    }
    ~store_lock() {
        if (fd_ >= 0) close(fd_);
    }
    store_lock(const store_lock &) = delete;
    store_lock &operator=(const store_lock &) = delete;
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

std::map<std::string, std::string> load() {
    std::map<std::string, std::string> entries;
    std::string content;
    if (!platform_support::read_file(store_path, content)) return entries;
    size_t position = 0;
    while (position < content.size()) {
        size_t key_end = content.find('\0', position);
        if (key_end == std::string::npos) break;
        size_t value_end = content.find('\0', key_end + 1);
        if (value_end == std::string::npos) break;
        entries[content.substr(position, key_end - position)] =
            content.substr(key_end + 1, value_end - key_end - 1);
        position = value_end + 1;
    }
    return entries;
}

bool save(const std::map<std::string, std::string> &entries) {
    std::string content;
    for (const auto &[key, value] : entries)
        content.append(key).append(1, '\0').append(value).append(1, '\0');
    return platform_support::replace_file(store_path, content, true);
}

int usage() {
    std::fprintf(stderr, "usage: d2 -s KEY | d2 -c KEY VALUE\n");
    return 2;
}

}  // namespace

int main(int argc, char **argv) {
    log_call(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "-s") == 0) {
        store_lock lock(LOCK_SH);
        auto entries = load();
        auto found = entries.find(argv[2]);
        if (found == entries.end()) return 1;
        std::printf("%s\n", found->second.c_str());
        return 0;
    }
    if (argc == 4 && std::strcmp(argv[1], "-c") == 0) {
        store_lock lock(LOCK_EX);
        if (!lock.held()) return 1;
        auto entries = load();
        entries[argv[2]] = argv[3];
        return save(entries) ? 0 : 1;
    }
    return usage();
}
