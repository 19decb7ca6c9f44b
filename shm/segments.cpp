#include "shm/segments.h"

#include <cerrno>
#include <cstdio>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>

#include "common/console.h"
#include "fwshared.h"

namespace fw::shm {
namespace {

constexpr int permissions = 0666;

// The lock's semaphore set: opened when it exists, as it does for every call but the first;
// otherwise created with value 1 by whoever gets there first. A process that loses the creation
// race opens the set; its first take waits until the creator has set it to 1.
int lock_set(int key) {
    int id = semget(key, 1, permissions);
    if (id >= 0 || errno != ENOENT) return id;
    id = semget(key, 1, IPC_CREAT | IPC_EXCL | permissions);
    if (id >= 0) {
        if (semctl(id, 0, SETVAL, 1) < 0) return -1;
        return id;
    }
    return semget(key, 1, permissions);
}

int semaphore_op(int id, int op) {
    sembuf operation{};
    operation.sem_num = 0;
    operation.sem_op = static_cast<short>(op);
    operation.sem_flg = SEM_UNDO;
    return semop(id, &operation, 1);
}

// Takes (-1) or releases (+1) without a message; an operation interrupted by a signal is retried.
bool lock_op_quiet(int id, int op) {
    while (semaphore_op(id, op) < 0) {
        if (errno != EINTR) return false;
    }
    return true;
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

// The set found at the take is the one released: looking it up again would cost two more calls.
held_lock::held_lock(int key)
    : set_(key == 0 ? -1 : lock_set(key)), held_(set_ >= 0 && lock_op_quiet(set_, -1)) {}

held_lock::~held_lock() {
    if (held_) lock_op_quiet(set_, +1);
}

}  // namespace fw::shm

using fw::shm::lock_set;
using fw::shm::semaphore_op;

extern "C" {

int tolm_lock_shm(int key, int op) {
    if (key == 0) return -1;
    int id = lock_set(key);
    if (id < 0) return -1;
    if (semaphore_op(id, op) == 0) return 0;
    int error = errno;
    fw::console_line("KAVL Debug: Got -1 when calling semop!!(key=0x%x) \n",
                     static_cast<unsigned>(key));
    if (error == EINTR) std::printf("KAVL Debug: Got EINTR when calling semop!!, but still return. \n");
    return -1;
}

int wynshm_init(int key, int size) {
    if (key == 0 || size <= 0) return -1;
    fw::shm::held_lock lock(key);
    if (!lock.held()) return -1;
    if (shmget(key, static_cast<std::size_t>(size), IPC_CREAT | IPC_EXCL | fw::shm::permissions) >= 0)
        return 0;
    if (shmget(key, static_cast<std::size_t>(size), fw::shm::permissions) >= 0) return 0;
    std::printf("wynshm_create ");
    std::fflush(stdout);
    return -1;
}

void *wynshm_map(int key, int size) {
    if (key == 0 || size <= 0) return nullptr;
    int id = shmget(key, static_cast<std::size_t>(size), fw::shm::permissions);
    if (id < 0) return nullptr;
    void *address = shmat(id, nullptr, 0);
    return address == reinterpret_cast<void *>(-1) ? nullptr : address;
}

int wynshm_unmap(void *addr) { return shmdt(addr) == 0 ? 0 : -1; }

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
