// Open files and descriptors that close themselves (common/handle.h), writing whole buffers,
// replacing a file's content in one step, and temporary files of a call's own.
#pragma once

#include <cstddef>

#include "common/handle.h"

namespace fw {

// Writes all of data to fd, retrying short and interrupted writes.
[[nodiscard]] bool write_all(int fd, const void *data, std::size_t size);

// Makes `path` hold exactly `data`, so that a reader sees either the old file or the whole new one.
// A regular file (or no file) at path is replaced by renaming a temporary file from the same
// directory over it: a new file gets the permissions that creating it would give (0666 less the
// umask), an existing one keeps its permission bits (not its owner). Anything else at path (a
// symbolic link, a FIFO, a device such as the console) is written through in place, as opening it
// for writing would. On any failure the file at path is left as it was. True when written.
[[nodiscard]] bool replace_file(const char *path, const void *data, std::size_t size);

// fopen, and when it fails the debug line (common/debug_line.h) with `step`, the path and why.
[[nodiscard]] unique_file open_file(const char *path, const char *mode, const char *step);

// A new file under a name made from `pattern` (a path ending in "XXXXXX", at most 63 characters),
// created exclusively so that concurrent calls never share one, and removed when the object goes.
// A file that cannot be created is told on the debug line.
class temporary_file {
public:
    explicit temporary_file(const char *pattern);
    ~temporary_file();
    temporary_file(const temporary_file &) = delete;
    temporary_file &operator=(const temporary_file &) = delete;

    explicit operator bool() const { return static_cast<bool>(fd_); }
    int fd() const { return fd_.get(); }
    const char *path() const { return path_; }

private:
    char path_[64] = "";
    unique_fd fd_;
};

}  // namespace fw
