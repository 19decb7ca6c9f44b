// SPDX-License-Identifier: MIT
// The segment locks: one semaphore set per key, value 1 free and 0 held.
//
// A set is made with value 0 and made free by its creator's first operation (+1), which also
// stamps the set's last-operation time. An opener that finds the time still 0 waits for the
// creator to get that far, but only up to the lock bound: a creator killed in between leaves a
// lock that nobody holds and nobody can take, so after the bound the opener makes it free.
//
// Any user the mode lets alter a set can also set its value (SETVAL): a free lock of 5 lets five
// holders in at once. So a take checks that it left 0 and a release that it left at most 1; an
// excess is taken away again (without SEM_UNDO, as it was never anyone's take) and told on the
// console once per key.
//
// Every wait is bounded by FWSHARED_LOCK_TIMEOUT_MS: a lock that is never given back (taken
// by another program without SEM_UNDO, or by a holder stopped for good) makes the calls that
// need it fail after the bound instead of hanging the firmware's processes.

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <sys/sem.h>
#include <unistd.h>

#include "common/console.h"
#include "common/debug_line.h"
#include "common/pause.h"
#include "fwshared.h"
#include "shm/ipc.h"
#include "shm/segments.h"

#ifndef FWSHARED_LOCK_TIMEOUT_MS
#error "FWSHARED_LOCK_TIMEOUT_MS is set by the build (shm/CMakeLists.txt)"
#endif

namespace fw::shm {
namespace {

constexpr long long lock_bound_us = FWSHARED_LOCK_TIMEOUT_MS * 1000LL;
constexpr long long millisecond_us = 1000;

// The lock bound from now on, on the monotonic clock.
class deadline {
public:
    deadline() : at_(later_by(monotonic_now(), lock_bound_us)) {}
    long long left_us() const {
        long long left = microseconds_between(monotonic_now(), at_);
        return left > 0 ? left : 0;
    }
    // What is left, as the relative time semtimedop takes.
    timespec left() const { return later_by(timespec{}, left_us()); }

private:
    timespec at_;
};

// semctl's fourth argument, which the C library leaves to its callers to declare.
union set_argument {
    int value;
    semid_ds *status;
};

bool set_status(int id, semid_ds &status) {
    set_argument argument{};
    argument.status = &status;
    return semctl(id, 0, IPC_STAT, argument) == 0;
}

// Makes a set free that nobody has operated on yet: 0 to 1 in one operation that only applies
// while the value is still 0, and without SEM_UNDO, for the value must outlive whoever set it.
// True when the set is free or in use afterwards, whoever made it so.
bool make_free_unless_used(int id) {
    semid_ds status{};
    if (!set_status(id, status)) return false;
    if (status.sem_otime != 0) return true;
    sembuf operations[2]{};
    operations[0].sem_op = 0;  // still 0 ...
    operations[0].sem_flg = IPC_NOWAIT;
    operations[1].sem_op = 1;  // ... then free
    return semop(id, operations, 2) == 0 || errno == EAGAIN;
}

// A set whose mode is wider than the build's is narrowed to it when it is ours; else refused.
bool narrow_mode(int id, semid_ds &status) {
    const unsigned mode = status.sem_perm.mode & 0777;
    switch (judge_mode(status.sem_perm)) {
    case wide_mode::fine:
        return true;
    case wide_mode::narrow: {
        status.sem_perm.mode = static_cast<decltype(status.sem_perm.mode)>(ipc_mode);
        set_argument argument{};
        argument.status = &status;
        if (semctl(id, 0, IPC_SET, argument) == 0) {
            debug_line("lock", "set %d: mode %o narrowed to %o", id, mode,
                       static_cast<unsigned>(ipc_mode));
            return true;
        }
        debug_errno("lock", "narrow the mode %o of set %d", mode, id);
        return false;
    }
    case wide_mode::refuse:
        break;
    }
    debug_line("lock", "set %d refused: mode %o, wider than %o, of uid %u", id, mode,
               static_cast<unsigned>(ipc_mode), static_cast<unsigned>(status.sem_perm.uid));
    return false;
}

// Keys whose forged value has been told, so that a value forged again and again gives one line.
constexpr std::size_t told_keys_size = 16;
std::atomic<int> told_keys[told_keys_size];

// True the first time for a key (the later ones, and keys past the table's room, false).
bool first_time_told(int key) {
    for (std::atomic<int> &slot : told_keys) {
        int seen = slot.load(std::memory_order_relaxed);
        if (seen == key) return false;
        if (seen == 0 && slot.compare_exchange_strong(seen, key)) return true;
        if (seen == key) return false;  // another thread took this slot for the same key
    }
    return false;
}

// After a take (`expected` 0) or a release (`expected` 1): takes away what the value holds above
// `expected`, which no take or release of ours can have put there, and tells it. Others may take
// or give meanwhile; a few tries settle that.
void put_back_forged_value(int key, int id, int expected) {
    constexpr int tries = 4;
    for (int attempt = 0; attempt < tries; ++attempt) {
        int value = semctl(id, 0, GETVAL);
        if (value <= expected) return;
        sembuf excess{};
        excess.sem_op = static_cast<short>(expected - value);
        excess.sem_flg = IPC_NOWAIT;
        if (semop(id, &excess, 1) != 0) continue;  // it changed meanwhile
        if (first_time_told(key))
            console_line("KAVL Debug: lock of key 0x%x held the value %d, put back to 1!! \n",
                         static_cast<unsigned>(key), value - expected + 1);
        return;
    }
}

// Openers that gave up on the same creator at the same moment are spread over 20 ms, so that one
// makes the set free and the others find it in use.
long long spread_us() {
    auto mixed = static_cast<unsigned long long>(monotonic_now().tv_nsec) ^
                 (static_cast<unsigned long long>(getpid()) * 2654435761ull);
    return static_cast<long long>(mixed % (20 * millisecond_us));
}

// Whether an opened set may be used: made and owned by a trusted user, and made free by its
// creator (or, after the bound, here).
bool usable(int id) {
    deadline creator_gone;
    long long pause_us = millisecond_us;  // a live creator needs microseconds
    for (;;) {
        semid_ds status{};
        if (!set_status(id, status)) {
            debug_errno("lock", "semctl IPC_STAT of set %d", id);
            return false;
        }
        if (!trusted_owner(status.sem_perm)) {
            debug_line("lock", "set %d refused: made or owned by uid %u/%u", id,
                       static_cast<unsigned>(status.sem_perm.cuid),
                       static_cast<unsigned>(status.sem_perm.uid));
            errno = EPERM;  // the caller's cause: refused, not missing
            return false;
        }
        if (!narrow_mode(id, status)) return false;
        if (status.sem_otime != 0) return true;
        // A creator that set the value instead of operating on it has made the set free too.
        int value = semctl(id, 0, GETVAL);
        if (value < 0) {
            debug_errno("lock", "semctl GETVAL of set %d", id);
            return false;
        }
        if (value > 0) return true;
        long long left = creator_gone.left_us();
        if (left == 0) break;
        pause_microseconds(pause_us < left ? pause_us : left);
        if (pause_us < 64 * millisecond_us) pause_us *= 2;
    }
    debug_line("lock", "set %d never made free by its creator: making it free", id);
    pause_microseconds(spread_us());
    return make_free_unless_used(id);
}

// The key's semaphore set, opened or made; -1 when it cannot be had or is not to be trusted.
int lock_set_of(int key) {
    int id = semget(key, 1, ipc_mode);
    if (id < 0) {
        if (errno != ENOENT) return -1;
        id = semget(key, 1, IPC_CREAT | IPC_EXCL | ipc_mode);
        if (id >= 0) return make_free_unless_used(id) ? id : -1;
        if (errno != EEXIST) return -1;
        id = semget(key, 1, ipc_mode);  // made by another process meanwhile
        if (id < 0) return -1;
    }
    return usable(id) ? id : -1;
}

int lock_set(int key) {
    int id = lock_set_of(key);
    if (id < 0) debug_errno("lock", "semaphore set of key 0x%x", static_cast<unsigned>(key));
    return id;
}

// One operation on the lock, waiting at most until `until`; EAGAIN when that passed.
int lock_op(int id, int op, const deadline &until) {
    sembuf operation{};
    operation.sem_num = 0;
    operation.sem_op = static_cast<short>(op);
    operation.sem_flg = SEM_UNDO;
    timespec left = until.left();
    return semtimedop(id, &operation, 1, &left);
}

// Takes (-1) or releases (+1) without a message; a wait interrupted by a signal goes on until
// the same deadline.
bool lock_op_quiet(int id, int op) {
    deadline until;
    while (lock_op(id, op, until) < 0) {
        if (errno == EINTR) continue;
        debug_errno("lock", "semtimedop %+d on set %d", op, id);
        return false;
    }
    return true;
}

}  // namespace

// The set found at the take is the one released: looking it up again would cost two more calls.
held_lock::held_lock(int key)
    : key_(key), set_(key == 0 ? -1 : lock_set(key)), held_(set_ >= 0 && lock_op_quiet(set_, -1)) {
    if (held_) put_back_forged_value(key_, set_, 0);
}

held_lock::~held_lock() {
    if (held_ && lock_op_quiet(set_, +1)) put_back_forged_value(key_, set_, 1);
}

}  // namespace fw::shm

extern "C" {

// A take interrupted by a signal is reported, not retried: the caller decides.
int tolm_lock_shm(int key, int op) {
    if (key == 0) return -1;
    int id = fw::shm::lock_set(key);
    if (id < 0) return -1;
    if (fw::shm::lock_op(id, op, fw::shm::deadline{}) == 0) {
        if (op == -1 || op == 1) fw::shm::put_back_forged_value(key, id, op == -1 ? 0 : 1);
        return 0;
    }
    int error = errno;
    fw::console_line("KAVL Debug: Got -1 when calling semop!!(key=0x%x) \n",
                     static_cast<unsigned>(key));
    if (error == EINTR)
        std::printf("KAVL Debug: Got EINTR when calling semop!!, but still return. \n");
    return -1;
}

}  // extern "C"
