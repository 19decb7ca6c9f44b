// SPDX-License-Identifier: MIT
// Addresses for the detector's logic tests.
#pragma once

#include <cstdio>

#include "device.h"

namespace detector_test {

// Builds the MAC addresses and the /24 network that the detector's tests share; IPv4 addresses are
// plain numbers with the first octet highest, so they sort in address order.
inline detector::mac_address mac(const char *text) {
    unsigned v[6] = {};
    // Fields that sscanf does not reach stay 0, because v starts zeroed.
    std::sscanf(text, "%x:%x:%x:%x:%x:%x", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
    detector::mac_address out;
    for (int i = 0; i < 6; ++i) out[i] = static_cast<std::uint8_t>(v[i]);
    return out;
}

// 198.51.100.n
inline std::uint32_t lan(unsigned n) { return (198u << 24) | (51u << 16) | (100u << 8) | n; }

// The router at 198.51.100.1/24.
inline detector::lan_subnet router_subnet() {
    detector::lan_subnet subnet;
    subnet.own_ip = lan(1);
    subnet.netmask = 0xFFFFFF00u;
    subnet.own_mac = mac("02:00:5e:00:01:01");
    return subnet;
}

}  // namespace detector_test
