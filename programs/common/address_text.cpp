// SPDX-License-Identifier: MIT
#include "address_text.h"

#include "common/address.h"

namespace programs {

// Both functions let the library format into a stack buffer sized by its own constant, then return
// a std::string copy, so no caller has to manage a buffer.
std::string mac_text(const std::uint8_t *mac, bool upper) {
    char text[fw::mac_text_size];
    fw::format_mac(mac, text, upper ? fw::hex_case::upper : fw::hex_case::lower);
    return text;
}

std::string ipv4_text(std::uint32_t host_order) {
    char text[fw::ipv4_text_size];
    fw::format_ipv4(host_order, text);
    return text;
}

}  // namespace programs
