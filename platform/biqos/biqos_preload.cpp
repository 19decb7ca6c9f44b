// SPDX-License-Identifier: MIT
// libfwbiqos.so: the QoS kernel module's flag file /proc/net/biqos, as a stand-in.
//
// A procfs file cannot be created without its kernel module, and /proc/net cannot be covered
// without hiding the kernel's own files there (the ARP cache). So this library, linked into or
// preloaded by a process, sends opens of exactly "/proc/net/biqos" to the regular file
// /run/proc_net_biqos. Like the procfs file it is never created by an open: it exists only
// while the "module" is there (tests create or remove it). Every other path goes to the C library
// untouched.
//
// Only what a preloaded library may use: the C library, no C++ run time, no allocation.
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#define FW_INTERPOSE extern "C" __attribute__((visibility("default")))

namespace {

constexpr const char *flag_path = "/proc/net/biqos";
constexpr const char *backing_path = "/run/proc_net_biqos";

template <typename Function>
Function next(std::atomic<Function> &cache, const char *name) {
    Function function = cache.load(std::memory_order_acquire);
    if (!function) {
        function = reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
        cache.store(function, std::memory_order_release);
    }
    return function;
}

bool is_flag(const char *path) { return path && std::strcmp(path, flag_path) == 0; }

mode_t mode_argument(int flags, va_list arguments) {
    if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE)
        return static_cast<mode_t>(va_arg(arguments, unsigned));
    return 0;
}

using open_function = int (*)(const char *, int, ...);
using openat_function = int (*)(int, const char *, int, ...);
using fopen_function = FILE *(*)(const char *, const char *);

std::atomic<open_function> next_open{nullptr}, next_open64{nullptr};
std::atomic<openat_function> next_openat{nullptr}, next_openat64{nullptr};
std::atomic<fopen_function> next_fopen{nullptr}, next_fopen64{nullptr};

int open_with(std::atomic<open_function> &cache, const char *name, const char *path, int flags,
              mode_t mode) {
    if (is_flag(path)) return next(cache, name)(backing_path, flags & ~(O_CREAT | O_EXCL));
    return next(cache, name)(path, flags, mode);
}

int openat_with(std::atomic<openat_function> &cache, const char *name, int dir, const char *path,
                int flags, mode_t mode) {
    if (is_flag(path))
        return next(cache, name)(AT_FDCWD, backing_path, flags & ~(O_CREAT | O_EXCL));
    return next(cache, name)(dir, path, flags, mode);
}

FILE *fopen_with(std::atomic<fopen_function> &cache, const char *name, const char *path,
                 const char *mode) {
    if (!is_flag(path)) return next(cache, name)(path, mode);
    if (access(backing_path, F_OK) != 0) {
        errno = ENOENT;
        return nullptr;
    }
    return next(cache, name)(backing_path, mode);
}

}  // namespace

FW_INTERPOSE int open(const char *path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    mode_t mode = mode_argument(flags, arguments);
    va_end(arguments);
    return open_with(next_open, "open", path, flags, mode);
}

FW_INTERPOSE int open64(const char *path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    mode_t mode = mode_argument(flags, arguments);
    va_end(arguments);
    return open_with(next_open64, "open64", path, flags, mode);
}

// The fortified entries (_FORTIFY_SOURCE) take no mode.
FW_INTERPOSE int __open_2(const char *path, int flags) {
    return open_with(next_open, "open", path, flags, 0);
}
FW_INTERPOSE int __open64_2(const char *path, int flags) {
    return open_with(next_open64, "open64", path, flags, 0);
}

FW_INTERPOSE int openat(int dir, const char *path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    mode_t mode = mode_argument(flags, arguments);
    va_end(arguments);
    return openat_with(next_openat, "openat", dir, path, flags, mode);
}

FW_INTERPOSE int openat64(int dir, const char *path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    mode_t mode = mode_argument(flags, arguments);
    va_end(arguments);
    return openat_with(next_openat64, "openat64", dir, path, flags, mode);
}

FW_INTERPOSE FILE *fopen(const char *path, const char *mode) {
    return fopen_with(next_fopen, "fopen", path, mode);
}
FW_INTERPOSE FILE *fopen64(const char *path, const char *mode) {
    return fopen_with(next_fopen64, "fopen64", path, mode);
}
