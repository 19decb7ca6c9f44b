// SPDX-License-Identifier: MIT
// File handling the stand-ins share: descriptors that close themselves, whole reads and writes,
// and replacing a file so that a reader or a restart always sees one whole state.
#pragma once

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace platform_support {

class fd_guard {
public:
    explicit fd_guard(int fd) : fd_(fd) {}
    ~fd_guard() {
        if (fd_ >= 0) close(fd_);
    }
    fd_guard(const fd_guard &) = delete;
    fd_guard &operator=(const fd_guard &) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

inline bool write_all(int fd, std::string_view content) {
    while (!content.empty()) {
        ssize_t n = write(fd, content.data(), content.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        content.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// The whole file into content; false (content empty) when it cannot be read.
inline bool read_file(const char *path, std::string &content) {
    content.clear();
    fd_guard fd(open(path, O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return false;
    char buffer[8192];
    for (;;) {
        ssize_t n = read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            content.clear();
            return false;
        }
        if (n == 0) return true;
        content.append(buffer, static_cast<size_t>(n));
    }
}

// Makes every directory above path.
inline void make_parent_dirs(const std::string &path) {
    for (size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1))
        mkdir(path.substr(0, slash).c_str(), 0755);
}

// Replaces path by content: a temporary file beside it, written, (when durable) synced, renamed
// over it, and the directory synced. The caller serialises writers of the same path.
inline bool replace_file(const std::string &path, std::string_view content, bool durable,
                         mode_t mode = 0644) {
    make_parent_dirs(path);
    std::string temporary = path + ".new." + std::to_string(getpid());
    {
        fd_guard fd(open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
        if (fd.get() < 0) return false;
        if (!write_all(fd.get(), content) || (durable && fsync(fd.get()) != 0)) {
            unlink(temporary.c_str());
            return false;
        }
    }
    if (rename(temporary.c_str(), path.c_str()) != 0) {
        unlink(temporary.c_str());
        return false;
    }
    if (durable) {
        std::string dir = path.substr(0, path.rfind('/') + 1);
        fd_guard dir_fd(open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (dir_fd.get() >= 0) fsync(dir_fd.get());
    }
    return true;
}

}  // namespace platform_support
