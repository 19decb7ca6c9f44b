// SPDX-License-Identifier: MIT
// libfwdetect_module.so: the detection module's character device, preloaded into every process of
// the sandbox (LD_PRELOAD). The machine has no driver behind major 135, so opening
// "/dev/br_device_detect_cli" for real fails; while the module is loaded, this library opens the
// node as a path only (O_PATH needs no driver) and answers the five requests on such a
// descriptor itself. Everything else passes to the C library untouched: a process that never
// names the device sees no difference.
//
// Only what a preloaded library may use: the C library, no C++ run time, no allocation.
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "state.h"

#define FW_INTERPOSE extern "C" __attribute__((visibility("default")))

namespace {

using open_function = int (*)(const char *, int, ...);
using open_checked_function = int (*)(const char *, int);
using ioctl_function = int (*)(int, unsigned long, ...);

// The C library's own entry behind this one, looked up once.
template <typename Function>
Function next(std::atomic<Function> &cache, const char *name) {
    Function function = cache.load(std::memory_order_acquire);
    if (!function) {
        function = reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
        cache.store(function, std::memory_order_release);
    }
    return function;
}

std::atomic<open_function> next_open{nullptr}, next_open64{nullptr};
std::atomic<open_checked_function> next_open_2{nullptr}, next_open64_2{nullptr};
std::atomic<ioctl_function> next_ioctl{nullptr};
#if !defined(__LP64__)
std::atomic<ioctl_function> next_ioctl_time64{nullptr};
#endif

bool is_module_device(int fd) {
    struct stat info {};
    return fstat(fd, &info) == 0 && S_ISCHR(info.st_mode) &&
           info.st_rdev == makedev(detect_module::device_major, detect_module::device_minor);
}

bool names_device(const char *path) {
    return path && std::strcmp(path, detect_module::device_path) == 0;
}

constexpr int not_ours = -2;

// A descriptor for the device while the module is loaded and the node is its character device;
// -1 (errno set) when the node cannot be opened; not_ours when the real open should decide.
int open_device(int flags) {
    if (!detect_module::loaded()) return not_ours;
    int fd = next(next_open, "open")(detect_module::device_path, O_PATH | (flags & O_CLOEXEC));
    if (fd < 0) return -1;
    if (is_module_device(fd)) return fd;
    close(fd);
    return not_ours;
}

mode_t mode_argument(int flags, va_list arguments) {
    if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE)
        return static_cast<mode_t>(va_arg(arguments, unsigned));
    return 0;
}

template <typename Function, typename... Mode>
int open_through(std::atomic<Function> &cache, const char *name, const char *path, int flags,
                 Mode... mode) {
    if (names_device(path)) {
        int fd = open_device(flags);
        if (fd != not_ours) return fd;
    }
    return next(cache, name)(path, flags, mode...);
}

int ioctl_through(std::atomic<ioctl_function> &cache, const char *name, int fd,
                  unsigned long request, void *argument) {
    if (is_module_device(fd)) {  // the module refuses codes it does not know
        int error = detect_module::answer(request, argument);
        if (error == 0) return 0;
        errno = error;
        return -1;
    }
    return next(cache, name)(fd, request, argument);
}

}  // namespace

// open and open64 (and ioctl and its 64-bit-time twin) differ only in the entry behind them.
#define FW_OPEN_ENTRY(name, cache)                            \
    FW_INTERPOSE int name(const char *path, int flags, ...) { \
        va_list arguments;                                    \
        va_start(arguments, flags);                           \
        mode_t mode = mode_argument(flags, arguments);        \
        va_end(arguments);                                    \
        return open_through(cache, #name, path, flags, mode); \
    }
#define FW_IOCTL_ENTRY(name, cache)                                      \
    FW_INTERPOSE int name(int fd, unsigned long request, ...) noexcept { \
        va_list arguments;                                               \
        va_start(arguments, request);                                    \
        void *argument = va_arg(arguments, void *);                      \
        va_end(arguments);                                               \
        return ioctl_through(cache, #name, fd, request, argument);       \
    }

FW_OPEN_ENTRY(open, next_open)
FW_OPEN_ENTRY(open64, next_open64)
FW_IOCTL_ENTRY(ioctl, next_ioctl)
#if !defined(__LP64__)
// 32-bit builds with 64-bit time call this entry instead of ioctl.
FW_IOCTL_ENTRY(__ioctl_time64, next_ioctl_time64)
#endif

// The entries that fortified builds call.
FW_INTERPOSE int __open_2(const char *path, int flags) {
    return open_through(next_open_2, "__open_2", path, flags);
}

FW_INTERPOSE int __open64_2(const char *path, int flags) {
    return open_through(next_open64_2, "__open64_2", path, flags);
}

// A sanitized program finds this library ahead of its sanitizer run time. That order is harmless
// here (nothing of the run time is replaced), so the run time's start-up check is told so; the
// program's own options and ASAN_OPTIONS still come after this default.
FW_INTERPOSE const char *__asan_default_options() { return "verify_asan_link_order=0"; }
