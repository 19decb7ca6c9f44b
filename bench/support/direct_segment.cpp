// SPDX-License-Identifier: MIT
#include "direct_segment.h"

#include <cstring>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <unistd.h>

#include "fwshared.h"

namespace fwbench {
namespace {

// With -1 the call blocks until the semaphore is above zero; +1 gives it back. SEM_UNDO has the
// kernel reverse the operation if the process exits while holding the lock. The zeroed sem_num
// selects the set's only semaphore.
int lock_op(int lock, short op) {
    sembuf operation{};
    operation.sem_op = op;
    operation.sem_flg = SEM_UNDO;
    return semop(lock, &operation, 1);
}

// The owner check a careful caller makes before trusting an object under a well-known key.
bool trusted(const ipc_perm &perm) {
    uid_t self = geteuid();
    // Creator and owner are both tested because IPC_SET can change uid while cuid stays as it was.
    return (perm.cuid == 0 || perm.cuid == self) && (perm.uid == 0 || perm.uid == self);
}

bool trusted_segment(int id) {
    shmid_ds status{};
    return shmctl(id, IPC_STAT, &status) == 0 && trusted(status.shm_perm);
}

bool trusted_lock(int lock) {
    semid_ds status{};
    return semctl(lock, 0, IPC_STAT, &status) == 0 && trusted(status.sem_perm);
}

template <typename Copy>
int direct_copy(const direct_segment &segment, Copy &&copy) {
    // Without IPC_CREAT a missing segment is an error, as is one smaller than the requested size.
    int id = shmget(segment.key, segment.size, 0666);
    if (id < 0 || !trusted_segment(id)) return -1;
    void *shared = shmat(id, nullptr, 0);
    // shmat signals failure with -1 cast to a pointer, not with null.
    if (shared == reinterpret_cast<void *>(-1)) return -1;
    int lock = semget(segment.key, 1, 0666);
    // The take comes last in the chain, so on this path the lock is not held and only the mapping
    // needs undoing.
    if (lock < 0 || !trusted_lock(lock) || lock_op(lock, -1) != 0) {
        shmdt(shared);
        return -1;
    }
    copy(shared);
    shmdt(shared);
    // A failed release is returned as -1 even though the copy has been made.
    return lock_op(lock, +1);
}

}  // namespace

int direct_read(const direct_segment &segment, void *image) {
    return direct_copy(segment, [&](void *shared) { std::memcpy(image, shared, segment.size); });
}

int direct_write(const direct_segment &segment, const void *image) {
    return direct_copy(segment, [&](void *shared) { std::memcpy(shared, image, segment.size); });
}

bool create_segment(const direct_segment &segment) {
    // wynshm_init takes the key's lock, which creates the semaphore set with value 1.
    return wynshm_init(segment.key, static_cast<int>(segment.size)) == 0;
}

}  // namespace fwbench
