// SPDX-License-Identifier: MIT
// Open files and descriptors that close themselves (common/handle.h), writing whole buffers,
// replacing a file's content in one step, and temporary files of a call's own.
#pragma once

#include <cstddef>

#include "common/handle.h"

namespace fw {

// Writes all of data to fd, retrying short and interrupted writes.
[[nodiscard]] bool write_all(int fd, const void *data, std::size_t size);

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
// path is left as it was. True when written; else the debug line says why, and so does `why`
// when the caller gives one.
struct replace_failure {
    char text[320] = "";  // the step that failed, with errno's text where it has one
};
[[nodiscard]] bool replace_file(const char *path, const void *data, std::size_t size,
                                replace_failure *why = nullptr);

// fopen, and when it fails the debug line (common/debug_line.h) with `step`, the path and why.
[[nodiscard]] unique_file open_file(const char *path, const char *mode, const char *step);

// Opens for reading, as fopen's "r" does, a file that another program writes at a fixed or
// configured path, but so that reading it can neither hang nor run without end: the open does not
// wait (for a FIFO's writer), only a regular file is read (a proc file is one; a FIFO, a device
// such as /dev/zero or a directory is refused), and the stream ends after `bound` bytes whatever
// the file holds or grows to. Each caller states its bound, from the format it reads. Null when
// the file cannot be opened or is refused, told on the debug line with `step`.
[[nodiscard]] unique_file open_bounded(const char *path, std::size_t bound, const char *step);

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
    // The name; empty once removed.
    const char *path() const { return path_; }
    // Removes the name now, keeping the open file: nothing is left behind even when the process
    // is killed before the object goes.
    void remove_name();

private:
    char path_[64] = "";
    unique_fd fd_;
};

}  // namespace fw
