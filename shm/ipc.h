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

}  // namespace fw::shm
