// Open files and descriptors that close themselves, and replacing a file's content in one step.
#pragma once

#include <cstddef>
#include <cstdio>

namespace fw {

// A stdio stream, closed when the object goes out of scope.
class unique_file {
public:
    explicit unique_file(FILE *file) : file_(file) {}
    ~unique_file() {
        if (file_) std::fclose(file_);
    }
    unique_file(const unique_file &) = delete;
    unique_file &operator=(const unique_file &) = delete;

    explicit operator bool() const { return file_ != nullptr; }
    FILE *get() const { return file_; }

private:
    FILE *file_;
};

// A file descriptor, closed when the object goes out of scope.
class unique_fd {
public:
    explicit unique_fd(int fd) : fd_(fd) {}
    ~unique_fd() { reset(); }
    unique_fd(const unique_fd &) = delete;
    unique_fd &operator=(const unique_fd &) = delete;

    explicit operator bool() const { return fd_ >= 0; }
    int get() const { return fd_; }
    // Closes now; false when the close reported an error (a write that did not reach the file).
    bool reset();

private:
    int fd_;
};

// Writes all of data to fd, retrying short and interrupted writes.
bool write_all(int fd, const void *data, std::size_t size);

// Makes `path` hold exactly `data`, so that a reader sees either the old file or the whole new one.
// A regular file (or no file) at path is replaced by renaming a new file from the same directory
// over it; the new file has no name until it is complete (O_TMPFILE where the file system has it),
// and temporaries that killed writers left beside path are removed. A new file gets the
// permissions that creating it would give (0666 less the umask); one that replaces a file of
// root's or of this process's user keeps that file's permission bits (not its owner). A symbolic
// link is followed only when it belongs to root or to this process's effective user (the kernel's
// protected_symlinks rule); another user's link is refused. Anything else at path, or at the end
// of such a link (a device such as the console, a FIFO, a regular file), is written in place as
// opening it for writing would, but a FIFO without a reader gets nothing and a pipe's reader gets
// a bounded time to take the data: the call never waits for good. On any failure the file at
// path is left as it was. True when written.
bool replace_file(const char *path, const void *data, std::size_t size);

}  // namespace fw
