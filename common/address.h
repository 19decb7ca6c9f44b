// SPDX-License-Identifier: MIT
// MAC and IPv4 address text.
//
// MAC addresses are six raw bytes everywhere in the tables. As text they are six groups of one or
// two hexadecimal digits, either case, joined by colons. IPv4 addresses in the detection tables are
// numbers whose most significant byte is the first octet ("host order").
#pragma once

#include <cstdint>
#include <cstddef>
#include <cstring>
#include <string_view>

namespace fw {

inline constexpr std::size_t mac_length = 6;
inline constexpr std::size_t mac_text_size = 18;   // "AA:BB:CC:DD:EE:FF" and NUL
inline constexpr std::size_t ipv4_text_size = 16;  // "255.255.255.255" and NUL

// The value of one hexadecimal digit (either case), or -1 for any other character. Every reading
// of hex text in the library goes through here.
constexpr int hex_digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Whether blanks may stand before a group, as they may before each of scanf's "%02X".
enum class mac_blanks { refused, skipped };

// Reads up to six colon-separated groups of one or two hex digits from the start of `text`. Returns
// how many groups were read (0..6) and fills that many octets; `end` (optional) receives the first
// character not consumed.
int scan_mac(const char *text, std::uint8_t *mac, const char **end = nullptr,
             mac_blanks blanks = mac_blanks::refused);

// The whole text is exactly a MAC address. On false, `mac` is left unchanged.
[[nodiscard]] bool parse_mac(const char *text, std::uint8_t *mac);

enum class hex_case { lower, upper };

// "aa:bb:cc:dd:ee:ff" or "AA:BB:CC:DD:EE:FF" into `out` (mac_text_size bytes).
void format_mac(const std::uint8_t *mac, char *out, hex_case letters);
// "AABBCCDDEEFF" into `out` (13 bytes).
void format_mac_compact(const std::uint8_t *mac, char *out);
// The whole text is exactly twelve hex digits (either case). On false, `mac` may be partly written.
[[nodiscard]] bool parse_mac_compact(std::string_view text, std::uint8_t *mac);

// Dotted quad of a host-order address into `out` (ipv4_text_size bytes).
void format_ipv4(std::uint32_t host_order, char *out);
// Strict dotted quad (four decimal octets) into a host-order number.
[[nodiscard]] bool parse_ipv4(const char *text, std::uint32_t *host_order);

// memcmp of a constant 6 becomes two loads and compares without a branch per byte: table
// searches make up to 256 x 256 of these.
inline bool mac_equal(const std::uint8_t *a, const std::uint8_t *b) {
    return std::memcmp(a, b, mac_length) == 0;
}

}  // namespace fw
