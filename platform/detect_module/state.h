// SPDX-License-Identifier: MIT
// The detection module stand-in: what the kernel module holds while it is loaded.
//
// The module's memory is one file, "/run/br_device_detect/state", which exists exactly while the
// module is loaded: insmod creates it fresh (both tables empty, both flags 0), rmmod removes it.
// It holds the flags last given, how often each request was answered, and the ARP and user-agent
// tables in the layouts the module hands out. Every process that touches it (the preloaded device,
// the tool, programs of either ABI in the armv7 run) maps it and works on it under flock, so the
// layout is fixed-width and the same on x86-64 and 32-bit ARM.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/ioctl.h>

#include "fwshared.h"

namespace detect_module {

inline constexpr const char *module_name = "br_device_detect";
inline constexpr const char *state_directory = "/run/br_device_detect";
inline constexpr const char *state_path = "/run/br_device_detect/state";

inline constexpr const char *device_path = "/dev/br_device_detect_cli";
inline constexpr unsigned device_major = 135;
inline constexpr unsigned device_minor = 0;

// The five requests, by their number in the request code (2..6).
enum request_kind : unsigned {
    enable_arp_monitor,
    clean_arp_table,
    get_arp_table,
    get_user_agent_table,
    enable_arp_debug,
    request_kinds
};

inline constexpr unsigned long request_code(request_kind kind) {
    return _IOC(_IOC_READ, device_major, kind + 2u, 4u);
}
static_assert(request_code(enable_arp_monitor) == 0x80048702ul);
static_assert(request_code(clean_arp_table) == 0x80048703ul);
static_assert(request_code(get_arp_table) == 0x80048704ul);
static_assert(request_code(get_user_agent_table) == 0x80048705ul);
static_assert(request_code(enable_arp_debug) == 0x80048706ul);

inline constexpr const char *request_names[request_kinds] = {
    "enable_arp_monitor", "clean_arp_table", "get_arp_table", "get_user_agent_table",
    "enable_arp_debug"};

struct state {
    char magic[8];
    std::int32_t arp_monitor;  // flags as last given, any value
    std::int32_t arp_debug;
    std::uint32_t requests[request_kinds];  // requests answered, by kind
    std::uint32_t reserved;
    br_arp_table arp;
    br_user_agent_table user_agents;
};

// Whether the module is loaded (its state exists).
bool loaded();
// insmod's part: a fresh state, put in place whole. False when it cannot be written.
bool create();
// rmmod's part. False when the module was not loaded.
bool remove();

// The state mapped for one edit, under an exclusive lock; released at destruction.
class mapped_state {
public:
    mapped_state();
    ~mapped_state();
    mapped_state(const mapped_state &) = delete;
    mapped_state &operator=(const mapped_state &) = delete;

    // 0, or why the state cannot be had: ENODEV when the module is not loaded.
    int error() const { return error_; }
    state *get() const { return state_; }

private:
    int fd_;
    state *state_;
    int error_;
};

// Answers one request as the module would: 0, or an errno value (ENOTTY for a code that is not
// one of the five, EFAULT for a missing buffer, ENODEV when the module is not loaded).
int answer(unsigned long request, void *argument);

}  // namespace detect_module
