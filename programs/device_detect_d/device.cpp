// SPDX-License-Identifier: MIT
#include "device.h"

#include "address_text.h"

namespace detector {

// Writes addresses as text through the shared helpers, and works out from own_ip and netmask which
// addresses a device may hold and which the subnet scan covers. subnet_scan_requests counts what
// in_subnet_scan admits, so the two must keep the same bounds.
std::string mac_text(const mac_address &mac) { return programs::mac_text(mac.data()); }

std::string ipv4_text(std::uint32_t host_order) { return programs::ipv4_text(host_order); }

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
    // `ip >= network` comes before the subtraction, which would wrap for a lower address.
    return ip != own_ip && ip >= network && ip < broadcast && ip - network < subnet_scan_span;
}

std::size_t lan_subnet::subnet_scan_requests() const {
    const std::uint32_t network = own_ip & netmask, broadcast = own_ip | ~netmask;
    const std::uint32_t span =
        broadcast - network < subnet_scan_span ? broadcast - network : subnet_scan_span;
    // A /24 with own address .1 gives a span of 255, less one: 254. In a /23 with the router at
    // offset 300 the span is 256 and nothing is taken off.
    return span - (own_ip - network < span ? 1 : 0);
}

}  // namespace detector
