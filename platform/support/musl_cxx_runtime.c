// SPDX-License-Identifier: MIT
/* What glibc's static libstdc++ expects of the C library and musl does not have, for the
 * stand-ins of a musl build (toolchain-arm-linux-musleabihf.cmake): Debian ships no C++ runtime
 * built for musl, so the stand-ins link glibc's libstdc++.a statically and take these three from
 * here. Never part of the library, which needs no C++ runtime. */
#include <errno.h>
#include <stddef.h>
#include <stdlib.h>
#include <sys/random.h>

/* libstdc++ skips atomic reference counts while this is non-zero: zero is always correct. */
__attribute__((visibility("hidden"))) char __libc_single_threaded = 0;

/* Destructors of thread_local objects: the stand-ins' per-thread buffers are kept until the
 * process ends (nothing of them outlives it). */
__attribute__((visibility("hidden"))) int __cxa_thread_atexit_impl(void (*destructor)(void *),
                                                                   void *object, void *dso) {
    (void)destructor;
    (void)object;
    (void)dso;
    return 0;
}

/* std::random_device's source. */
__attribute__((visibility("hidden"))) unsigned arc4random(void) {
    unsigned value = 0;
    size_t got = 0;
    while (got < sizeof value) {
        ssize_t n = getrandom((char *)&value + got, sizeof value - got, 0);
        if (n > 0)
            got += (size_t)n;
        else if (n < 0 && errno != EINTR)
            abort();
    }
    return value;
}
