// SPDX-License-Identifier: MIT
#include "state.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

// Programs of both ABIs share the file: its layout must not depend on the ABI.
static_assert(sizeof(br_arp_table) == 7172);
static_assert(sizeof(br_user_agent_table) == 4 + BR_USER_AGENT_TABLE_MAX * 134);
// The 40 bytes are 8 of magic, two 4-byte flags, five 4-byte counters and 4 reserved.
static_assert(offsetof(detect_module::state, arp) == 40);
static_assert(offsetof(detect_module::state, user_agents) == 40 + 7172);
static_assert(sizeof(detect_module::state) == 40 + 7172 + sizeof(br_user_agent_table));

namespace detect_module {
namespace {

constexpr char state_magic[8] = {'b', 'r', 'd', 'd', 's', 't', '1', '\0'};

// Carries on after short writes and signals; a write of zero bytes counts as failure, so the loop
// cannot spin.
bool write_all(int fd, const void *data, std::size_t size) {
    const char *bytes = static_cast<const char *>(data);
    while (size) {
        ssize_t n = write(fd, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Compares the whole code, not just its low byte, so answer() can derive a kind from an accepted
// code without a range check.
bool is_request(unsigned long request) {
    for (unsigned kind = 0; kind < request_kinds; ++kind)
        if (request == request_code(static_cast<request_kind>(kind))) return true;
    return false;
}

}  // namespace

bool loaded() { return access(state_path, F_OK) == 0; }

bool create() {
    mkdir("/run", 0755);
    mkdir(state_directory, 0755);
    char temporary[64];
    // The process id keeps concurrent creators off each other's temporary file, and staying in the
    // same directory lets rename swap it in atomically.
    std::snprintf(temporary, sizeof temporary, "%s.%d", state_path, static_cast<int>(getpid()));
    int fd = open(temporary, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    // open() applies the umask (022 would leave 0644), but mapped_state needs write access from
    // processes of any user.
    fchmod(fd, 0666);
    // All but the magic is zero: empty tables, flags 0.
    bool written = write_all(fd, state_magic, sizeof state_magic) &&
                   ftruncate(fd, static_cast<off_t>(sizeof(state))) == 0;
    close(fd);
    // Whole or not at all: a reader never maps a half-written state.
    if (!written || rename(temporary, state_path) != 0) {
        unlink(temporary);
        return false;
    }
    return true;
}

// Takes no lock: a process that already has the state mapped finishes its edit on the unlinked
// file.
bool remove() { return unlink(state_path) == 0; }

// Every early return leaves error_ set and the descriptor for the destructor to close. Check
// error() before get(): a wrong magic leaves state_ non-null.
mapped_state::mapped_state() : fd_(-1), state_(nullptr), error_(0) {
    fd_ = open(state_path, O_RDWR | O_CLOEXEC);
    if (fd_ < 0) {
        error_ = errno == ENOENT ? ENODEV : errno;
        return;
    }
    while (flock(fd_, LOCK_EX) != 0) {
        if (errno != EINTR) {
            error_ = errno;
            return;
        }
    }
    struct stat info {};
    // Checked before mapping, because touching pages past the end of a shorter file raises SIGBUS.
    if (fstat(fd_, &info) != 0 || info.st_size != static_cast<off_t>(sizeof(state))) {
        error_ = EIO;
        return;
    }
    void *address = mmap(nullptr, sizeof(state), PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
    if (address == MAP_FAILED) {
        error_ = errno;
        return;
    }
    state_ = static_cast<state *>(address);
    if (std::memcmp(state_->magic, state_magic, sizeof state_magic) != 0) error_ = EIO;
}

mapped_state::~mapped_state() {
    if (state_) munmap(state_, sizeof(state));
    if (fd_ >= 0) close(fd_);  // the lock goes with the descriptor
}

int answer(unsigned long request, void *argument) {
    if (!is_request(request)) return ENOTTY;
    // For 0x80048704 the low byte is 4, giving kind 2, get_arp_table.
    unsigned kind = static_cast<unsigned>((request & 0xff) - 2);
    // Every request but the clean reads or fills the caller's buffer.
    if (!argument && kind != clean_arp_table) return EFAULT;
    // The lock lasts until return, so a table copy and its counter update are one step to other
    // lock holders.
    mapped_state mapped;
    if (mapped.error()) return mapped.error();
    state &module = *mapped.get();
    switch (kind) {
    case enable_arp_monitor:
        std::memcpy(&module.arp_monitor, argument, sizeof module.arp_monitor);
        break;
    case enable_arp_debug: std::memcpy(&module.arp_debug, argument, sizeof module.arp_debug); break;
    case clean_arp_table: std::memset(&module.arp, 0, sizeof module.arp); break;
    case get_arp_table: std::memcpy(argument, &module.arp, sizeof module.arp); break;
    case get_user_agent_table:
        std::memcpy(argument, &module.user_agents, sizeof module.user_agents);
        break;
    }
    // Refused requests have returned by now, so they are not counted.
    ++module.requests[kind];
    return 0;
}

}  // namespace detect_module
