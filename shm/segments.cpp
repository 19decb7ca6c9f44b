// SPDX-License-Identifier: MIT
// The segments: attaching them for the table operations, and the exported primitives.

#include "shm/segments.h"

#include <cerrno>
#include <cstdio>
#include <sys/shm.h>

#include "common/console.h"
#include "common/debug_line.h"
#include "fwshared.h"
#include "shm/ipc.h"

namespace fw::shm {
namespace {

// A segment whose mode is wider than the build's is narrowed to it when it is ours; else refused.
bool narrow_mode(int key, int id, shmid_ds &status) {
    const unsigned mode = status.shm_perm.mode & 0777;
    switch (judge_mode(status.shm_perm)) {
    case wide_mode::fine:
        return true;
    case wide_mode::narrow:
        status.shm_perm.mode = static_cast<decltype(status.shm_perm.mode)>(ipc_mode);
        if (shmctl(id, IPC_SET, &status) == 0) {
            debug_line("segment", "key 0x%x: mode %o narrowed to %o", static_cast<unsigned>(key),
                       mode, static_cast<unsigned>(ipc_mode));
            return true;
        }
        debug_errno("segment", "narrow the mode %o of key 0x%x", mode, static_cast<unsigned>(key));
        return false;
    case wide_mode::refuse:
        break;
    }
    debug_line("segment", "key 0x%x refused: mode %o, wider than %o, of uid %u",
               static_cast<unsigned>(key), mode, static_cast<unsigned>(ipc_mode),
               static_cast<unsigned>(status.shm_perm.uid));
    return false;
}

// The existing segment of key with at least size bytes, when a trusted user made and owns it;
// -1 otherwise.
int trusted_segment(int key, int size) {
    int id = shmget(key, static_cast<std::size_t>(size), ipc_mode);
    if (id < 0) {
        debug_errno("segment", "shmget of key 0x%x, %d bytes", static_cast<unsigned>(key), size);
        return -1;
    }
    shmid_ds status{};
    if (shmctl(id, IPC_STAT, &status) != 0) {
        debug_errno("segment", "shmctl IPC_STAT of key 0x%x", static_cast<unsigned>(key));
        return -1;
    }
    if (!trusted_owner(status.shm_perm)) {
        debug_line("segment", "key 0x%x refused: made or owned by uid %u/%u",
                   static_cast<unsigned>(key), static_cast<unsigned>(status.shm_perm.cuid),
                   static_cast<unsigned>(status.shm_perm.uid));
        errno = EPERM;  // the caller's cause: refused, not missing
        return -1;
    }
    return narrow_mode(key, id, status) ? id : -1;
}

}  // namespace

void report_attach_failure(const untyped_segment &seg, call_site site) {
    console_line("****%s(%d):Attach %s shared memory failed!!\n", site.function, site.line,
                 seg.name);
}

attachment::attachment(const untyped_segment &seg) : address_(wynshm_map(seg.key, seg.size)) {}

void attachment::reset() {
    if (address_) wynshm_unmap(address_);
    address_ = nullptr;
}

}  // namespace fw::shm

extern "C" {

// A segment under the key that is too small, or not ours, cannot serve: -1, as for one that
// cannot be made.
int wynshm_init(int key, int size) {
    if (key == 0 || size <= 0) return -1;
    fw::shm::held_lock lock(key);
    if (!lock.held()) return -1;
    if (shmget(key, static_cast<std::size_t>(size), IPC_CREAT | IPC_EXCL | fw::shm::ipc_mode) >= 0)
        return 0;
    if (fw::shm::trusted_segment(key, size) >= 0) return 0;
    std::printf("wynshm_create ");
    std::fflush(stdout);
    return -1;
}

void *wynshm_map(int key, int size) {
    if (key == 0 || size <= 0) return nullptr;
    int id = fw::shm::trusted_segment(key, size);
    if (id < 0) return nullptr;
    void *address = shmat(id, nullptr, 0);
    if (address != reinterpret_cast<void *>(-1)) return address;
    fw::debug_errno("segment", "shmat of key 0x%x", static_cast<unsigned>(key));
    return nullptr;
}

int wynshm_unmap(void *addr) {
    if (shmdt(addr) == 0) return 0;
    fw::debug_errno("segment", "shmdt of %p", addr);
    return -1;
}

int wynshm_clear(int key, int size) {
    if (key == 0 || size <= 0) return -1;
    fw::shm::held_lock lock(key);
    if (!lock.held()) return -1;
    void *address = wynshm_map(key, size);
    if (!address) return -1;
    std::memset(address, 0, static_cast<std::size_t>(size));
    wynshm_unmap(address);
    return 0;
}

}  // extern "C"
