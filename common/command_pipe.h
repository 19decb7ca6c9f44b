// The output of a fixed command line, read through popen.
#pragma once

#include <cstdio>

namespace fw {

// A stream from popen, closed with pclose (which also waits for its shell) on every path.
class unique_pipe {
public:
    explicit unique_pipe(FILE *pipe) : pipe_(pipe) {}
    ~unique_pipe() {
        if (pipe_) pclose(pipe_);
    }
    unique_pipe(const unique_pipe &) = delete;
    unique_pipe &operator=(const unique_pipe &) = delete;

    explicit operator bool() const { return pipe_ != nullptr; }
    FILE *get() const { return pipe_; }

private:
    FILE *pipe_;
};

}  // namespace fw
