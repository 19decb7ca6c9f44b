// SPDX-License-Identifier: MIT
#include "device.h"

#include "common/address.h"

namespace detector {

std::string mac_text(const mac_address &mac) {
    char text[fw::mac_text_size];
    fw::format_mac(mac.data(), text, fw::hex_case::lower);
    return text;
}

std::string ipv4_text(std::uint32_t host_order) {
    char text[fw::ipv4_text_size];
    fw::format_ipv4(host_order, text);
    return text;
}

bool lan_subnet::holds_device(std::uint32_t ip) const {
    if (ip == 0 || ip == own_ip || (ip & netmask) != (own_ip & netmask)) return false;
    const std::uint32_t host_bits = ~netmask;
    // A /31 or /32 has no network or broadcast address to leave out.
    if (host_bits > 1 && ((ip & host_bits) == 0 || (ip & host_bits) == host_bits)) return false;
    return true;
}

namespace {

constexpr std::uint32_t subnet_scan_span = 256;

}  // namespace

bool lan_subnet::in_subnet_scan(std::uint32_t ip) const {
    const std::uint32_t network = own_ip & netmask, broadcast = own_ip | ~netmask;
    return ip != own_ip && ip >= network && ip < broadcast && ip - network < subnet_scan_span;
}

std::size_t lan_subnet::subnet_scan_requests() const {
    const std::uint32_t network = own_ip & netmask, broadcast = own_ip | ~netmask;
    const std::uint32_t span =
        broadcast - network < subnet_scan_span ? broadcast - network : subnet_scan_span;
    return span - (own_ip - network < span ? 1 : 0);
}

}  // namespace detector
