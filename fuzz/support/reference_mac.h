// SPDX-License-Identifier: MIT
// MAC text as the interface defines it, written independently of the library: exactly six groups
// of one or two hexadecimal digits, either case, joined by ":", and nothing else.
#pragma once

#include <cstdint>
#include <string>

namespace fwfuzz {

inline int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

inline bool reference_mac(const std::string &text, std::uint8_t (&mac)[6]) {
    std::size_t at = 0;
    for (int group = 0; group < 6; ++group) {
        if (group > 0 && (at >= text.size() || text[at++] != ':')) return false;
        int digits = 0, value = 0;
        while (at < text.size() && digits < 2 && hex_digit(text[at]) >= 0) {
            value = value * 16 + hex_digit(text[at++]);
            ++digits;
        }
        if (digits == 0) return false;
        mac[group] = static_cast<std::uint8_t>(value);
    }
    return at == text.size();
}

}  // namespace fwfuzz
