// SPDX-License-Identifier: MIT
// MAC and IPv4 addresses as text, for the programs' messages (common/address.h's formats).
#pragma once

#include <cstdint>
#include <string>

namespace programs {

// "aa:bb:cc:dd:ee:ff", or upper case with `upper`.
std::string mac_text(const std::uint8_t *mac, bool upper = false);

// Dotted quad of a host-order address.
std::string ipv4_text(std::uint32_t host_order);

}  // namespace programs
