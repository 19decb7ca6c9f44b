// SPDX-License-Identifier: MIT
// Zeroed table images on the heap (they are too large for a test's stack to hold many of).
#pragma once

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "common/heap.h"
#include "fwshared.h"

namespace fwtest {

using free_deleter = fw::free_deleter;

template <typename T>
using image = fw::heap_ptr<T>;

template <typename T>
image<T> make_image() {
    return fw::zeroed_heap<T>();
}

// A 6-byte address from text such as "00:1A:2B:3D:4E:5F".
inline void mac_bytes(const char *text, unsigned char *out) {
    unsigned v[6] = {};
    std::sscanf(text, "%x:%x:%x:%x:%x:%x", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
    for (int i = 0; i < 6; ++i) out[i] = static_cast<unsigned char>(v[i]);
}

// Appends a record with that address to an attached-device image.
inline br_device_info &add_device(br_device_info_table &table, const char *mac, std::uint32_t ip) {
    br_device_info &device = table.devices[table.count++];
    mac_bytes(mac, device.mac);
    device.ip = ip;
    return device;
}

inline std::uint32_t ipv4(unsigned a, unsigned b, unsigned c, unsigned d) {
    return (a << 24) | (b << 16) | (c << 8) | d;
}

}  // namespace fwtest
