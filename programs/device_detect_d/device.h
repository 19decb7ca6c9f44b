// SPDX-License-Identifier: MIT
// What the detector's units say about a LAN device: its address, and what one ARP frame showed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace detector {

using mac_address = std::array<std::uint8_t, 6>;

// "aa:bb:cc:dd:ee:ff" (lower case, as the console dumps write it).
std::string mac_text(const mac_address &mac);
// Dotted quad of a host-order address.
std::string ipv4_text(std::uint32_t host_order);

// A device that spoke ARP on the LAN: the sender of a request or a reply. Address in host order
// (the first octet in the most significant byte), as in the library's tables.
struct arp_answer {
    mac_address mac;
    std::uint32_t ip;
};

// The router's own side of the LAN: what every answer is checked against.
struct lan_subnet {
    std::uint32_t own_ip = 0;   // host order
    std::uint32_t netmask = 0;  // host order
    mac_address own_mac{};

    // An address a LAN device may hold: inside the subnet, neither the network, the broadcast
    // nor the router's own address.
    bool holds_device(std::uint32_t ip) const;

    // The library's subnet scan asks the first 256 addresses of the subnet below its broadcast
    // address, the network address included, the router's own left out.
    bool in_subnet_scan(std::uint32_t ip) const;
    std::size_t subnet_scan_requests() const;
};

}  // namespace detector
