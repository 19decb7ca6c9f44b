// SPDX-License-Identifier: MIT
// What the segments and their locks have in common: the mode bits they are made with, and whose
// objects under the library's keys are used at all.
#pragma once

#include <sys/ipc.h>
#include <unistd.h>

#ifndef FWSHARED_IPC_MODE
#error "FWSHARED_IPC_MODE is set by the build (shm/CMakeLists.txt)"
#endif

namespace fw::shm {

inline constexpr int ipc_mode = FWSHARED_IPC_MODE;

// A segment or semaphore set made or owned by another user is not ours: whoever can create an
// object under one of our keys before start-up could otherwise hold our lock or feed us a table.
// Root's and our own user's are trusted.
inline bool trusted_owner(const ipc_perm &perm) {
    const uid_t self = geteuid();
    auto trusted = [self](uid_t user) { return user == 0 || user == self; };
    return trusted(perm.cuid) && trusted(perm.uid);
}

// Mode bits of an object that the build's mode does not give (an object an older build made with
// a wider mode, or one chmod'ed since).
inline int wider_bits(const ipc_perm &perm) { return static_cast<int>(perm.mode) & 0777 & ~ipc_mode; }

// What to do with a trusted object whose mode is wider than the build's: narrow it when this user
// owns it (only the owner may change it), else refuse it as another user's.
enum class wide_mode { fine, narrow, refuse };
inline wide_mode judge_mode(const ipc_perm &perm) {
    if (wider_bits(perm) == 0) return wide_mode::fine;
    return perm.uid == geteuid() ? wide_mode::narrow : wide_mode::refuse;
}

}  // namespace fw::shm
