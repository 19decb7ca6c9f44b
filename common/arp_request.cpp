// SPDX-License-Identifier: MIT
#include "common/arp_request.h"

#include <cstring>

#include "common/address.h"

namespace fw {
namespace {

// Builds the frame at fixed offsets: a 14-byte Ethernet header, then 28 bytes of ARP. put16 stores
// numbers high byte first on any host, while the addresses are copied unchanged because they
// arrive in network order.
constexpr std::uint16_t ethertype_arp = 0x0806;

void put16(unsigned char *at, std::uint16_t value) {
    at[0] = static_cast<unsigned char>(value >> 8);
    at[1] = static_cast<unsigned char>(value);
}

}  // namespace

void build_arp_request(arp_request_frame &out, const std::uint8_t *own_mac, std::uint32_t own_ip,
                       std::uint32_t target) {
    // Also leaves the unknown target MAC (bytes 32 to 37) and the padding from 42 zero.
    std::memset(out, 0, sizeof out);
    std::memset(out, 0xFF, mac_length);
    std::memcpy(out + 6, own_mac, mac_length);
    put16(out + 12, ethertype_arp);
    put16(out + 14, 1);       // hardware: Ethernet
    put16(out + 16, 0x0800);  // protocol: IPv4
    out[18] = mac_length;
    out[19] = 4;
    put16(out + 20, 1);  // request
    std::memcpy(out + 22, own_mac, mac_length);
    std::memcpy(out + 28, &own_ip, 4);
    std::memcpy(out + 38, &target, 4);
}

}  // namespace fw
