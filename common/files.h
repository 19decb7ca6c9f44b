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
// A regular file (or no file) at path is replaced by renaming a temporary file from the same
// directory over it: a new file gets the permissions that creating it would give (0666 less the
// umask), an existing one keeps its permission bits (not its owner). Anything else at path (a
// symbolic link, a FIFO, a device such as the console) is written through in place, as opening it
// for writing would. On any failure the file at path is left as it was. True when written.
bool replace_file(const char *path, const void *data, std::size_t size);

}  // namespace fw
