// SPDX-License-Identifier: MIT
// Owners of what a call acquires: descriptors, stdio streams, command pipes, directory streams
// (here) and cJSON trees and texts (common/json.h). Every one is a unique_handle over a small
// traits type; heap blocks and table images have their own flavour in common/heap.h.
#pragma once

#include <cstdio>
#include <dirent.h>
#include <unistd.h>
#include <utility>

namespace fw {

// Owns one value of Traits::value_type and releases it with Traits::close when it goes out of
// scope, at reset() or when another value is moved in. Traits gives:
//   using value_type = ...;                      // int, FILE *, ...
//   static constexpr value_type invalid = ...;   // what owns nothing (-1, nullptr)
//   static bool close(value_type);               // true when the release reported no error
// Not copyable; a move hands the value over.
template <typename Traits>
class unique_handle {
public:
    using value_type = typename Traits::value_type;

    unique_handle() = default;
    explicit unique_handle(value_type value) : value_(value) {}
    ~unique_handle() { reset(); }
    unique_handle(const unique_handle &) = delete;
    unique_handle &operator=(const unique_handle &) = delete;
    unique_handle(unique_handle &&other) noexcept : value_(other.release()) {}
    unique_handle &operator=(unique_handle &&other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }

    explicit operator bool() const { return value_ != Traits::invalid; }
    value_type get() const { return value_; }

    // Gives the value up without releasing it.
    [[nodiscard]] value_type release() { return std::exchange(value_, Traits::invalid); }

    // Releases the value now and owns `value` instead. False when the release reported an error
    // (for a file that was written: the data may not have reached it).
    bool reset(value_type value = Traits::invalid) {
        value_type old = std::exchange(value_, value);
        return old == Traits::invalid || Traits::close(old);
    }

private:
    value_type value_ = Traits::invalid;
};

struct fd_traits {
    using value_type = int;
    static constexpr int invalid = -1;
    static bool close(int fd) { return ::close(fd) == 0; }
};

struct file_traits {
    using value_type = std::FILE *;
    static constexpr std::FILE *invalid = nullptr;
    static bool close(std::FILE *file) { return std::fclose(file) == 0; }
};

// pclose also waits for the command's shell.
struct pipe_traits {
    using value_type = std::FILE *;
    static constexpr std::FILE *invalid = nullptr;
    static bool close(std::FILE *pipe) { return pclose(pipe) != -1; }
};

struct dir_traits {
    using value_type = DIR *;
    static constexpr DIR *invalid = nullptr;
    static bool close(DIR *directory) { return closedir(directory) == 0; }
};

// A pointer handed back to a release function that reports nothing (cJSON_Delete, cJSON_free).
template <typename T, auto Release>
struct released_by {
    using value_type = T *;
    static constexpr T *invalid = nullptr;
    static bool close(T *value) {
        Release(value);
        return true;
    }
};

// An open descriptor (open, socket, pipe2, mkostemp).
using unique_fd = unique_handle<fd_traits>;
// A stream from fopen.
using unique_file = unique_handle<file_traits>;
// A stream from popen.
using unique_pipe = unique_handle<pipe_traits>;
// A directory stream from opendir.
using unique_dir = unique_handle<dir_traits>;

}  // namespace fw
