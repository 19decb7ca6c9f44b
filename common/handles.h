// Owners of a descriptor, a stdio stream and a command pipe: each is released on every path.
#pragma once

#include <cstdio>
#include <unistd.h>

namespace fw {

class unique_fd {
public:
    explicit unique_fd(int fd = -1) : fd_(fd) {}
    ~unique_fd() {
        if (fd_ >= 0) close(fd_);
    }
    unique_fd(const unique_fd &) = delete;
    unique_fd &operator=(const unique_fd &) = delete;

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_;
};

// A stdio stream and the call that closes it.
template <int (*Close)(FILE *)>
class unique_stream {
public:
    explicit unique_stream(FILE *stream) : stream_(stream) {}
    ~unique_stream() {
        if (stream_) Close(stream_);
    }
    unique_stream(const unique_stream &) = delete;
    unique_stream &operator=(const unique_stream &) = delete;

    FILE *get() const { return stream_; }
    explicit operator bool() const { return stream_ != nullptr; }

private:
    FILE *stream_;
};

// From fopen.
using unique_file = unique_stream<std::fclose>;
// From popen: closing also waits for its shell.
using unique_pipe = unique_stream<pclose>;

}  // namespace fw
