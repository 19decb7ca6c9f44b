// SPDX-License-Identifier: MIT
/* Included first in every C++ unit of the musl build (toolchain-arm-linux-musleabihf.cmake).
 *
 * Debian's libstdc++ headers for arm-linux-gnueabihf were configured against glibc: its
 * os_defines.h asks glibc's version macro, its locale header names glibc's __locale_t, and
 * std_mutex.h declares calls with pthread_cond_clockwait. musl has the same facilities under their
 * standard names. The library uses only header-level parts of libstdc++ (it links none of it), so
 * naming these is enough: a call of one that musl lacks still fails the link (--no-undefined). */
#ifndef FWSHARED_LIBSTDCXX_ON_MUSL_H
#define FWSHARED_LIBSTDCXX_ON_MUSL_H

#include <locale.h>
#include <pthread.h>
#include <time.h>

#define __GLIBC_PREREQ(major, minor) 0

typedef locale_t __locale_t;

/* The classification bits of glibc's ctype table, which ctype_base.h names for std::ctype's masks
 * (the library classifies with <ctype.h> calls, never through std::ctype). */
enum {
    _ISupper = 1 << 8, _ISlower = 1 << 9, _ISalpha = 1 << 10, _ISdigit = 1 << 11,
    _ISxdigit = 1 << 12, _ISspace = 1 << 13, _ISprint = 1 << 14, _ISgraph = 1 << 15,
    _ISblank = 1 << 0, _IScntrl = 1 << 1, _ISpunct = 1 << 2, _ISalnum = 1 << 3
};

#ifdef __cplusplus
extern "C" int pthread_cond_clockwait(pthread_cond_t *, pthread_mutex_t *, clockid_t,
                                      const struct timespec *);
#endif

#endif
