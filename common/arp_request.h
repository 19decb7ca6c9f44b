// SPDX-License-Identifier: MIT
// The ARP request that every probe sends, the library's scans and the detector's own: a
// 60-byte broadcast frame from the router's addresses that asks who holds one address.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fw {

inline constexpr std::size_t arp_request_size = 60;
using arp_request_frame = unsigned char[arp_request_size];

// The request for `target`, from `own_mac` and `own_ip`. Addresses in network byte order.
void build_arp_request(arp_request_frame &out, const std::uint8_t *own_mac, std::uint32_t own_ip,
                       std::uint32_t target);

}  // namespace fw
