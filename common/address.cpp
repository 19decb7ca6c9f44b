// SPDX-License-Identifier: MIT
#include "common/address.h"

#include <arpa/inet.h>
#include <cctype>
#include <cstdio>

namespace fw {
namespace {

// Converts MAC and IPv4 addresses between text and binary. scan_mac is the lenient reader that
// stops at the first group it cannot read; parse_mac builds on it and accepts only six groups with
// nothing after them. The compact and IPv4 pairs work on their own, and the formatters rely on the
// caller's buffer being large enough.
const char *after_blanks(const char *p, mac_blanks blanks) {
    if (blanks == mac_blanks::skipped)
        while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    return p;
}

}  // namespace

int scan_mac(const char *text, std::uint8_t *mac, const char **end, mac_blanks blanks) {
    int groups = 0;
    const char *p = text;
    while (groups < static_cast<int>(mac_length)) {
        const char *group = p;
        if (groups > 0) {
            if (*p != ':') break;
            // The colon is only looked past here; p moves once a digit follows. "aa:bb:" thus
            // gives 2 groups and leaves end at the second colon.
            group = p + 1;
        }
        group = after_blanks(group, blanks);
        int high = hex_digit_value(*group);
        if (high < 0) break;
        p = group;
        int value = high;
        ++p;
        int low = hex_digit_value(*p);
        // A lone digit is the whole octet, so "a:1b" reads as 0x0a, 0x1b.
        if (low >= 0) {
            value = value * 16 + low;
            ++p;
        }
        mac[groups++] = static_cast<std::uint8_t>(value);
    }
    if (end) *end = p;
    return groups;
}

bool parse_mac(const char *text, std::uint8_t *mac) {
    if (!text) return false;
    // scan_mac stores octets as it goes, so a local array keeps a half-read address out of the
    // caller's.
    std::uint8_t parsed[mac_length];
    const char *end = nullptr;
    if (scan_mac(text, parsed, &end) != static_cast<int>(mac_length) || *end != '\0') return false;
    for (std::size_t i = 0; i < mac_length; ++i) mac[i] = parsed[i];
    return true;
}

void format_mac(const std::uint8_t *mac, char *out, hex_case letters) {
    if (letters == hex_case::upper)
        std::snprintf(out, mac_text_size, "%02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2],
                      mac[3], mac[4], mac[5]);
    else
        std::snprintf(out, mac_text_size, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2],
                      mac[3], mac[4], mac[5]);
}

void format_mac_compact(const std::uint8_t *mac, char *out) {
    std::snprintf(out, 13, "%02X%02X%02X%02X%02X%02X", mac[0], mac[1], mac[2], mac[3], mac[4],
                  mac[5]);
}

bool parse_mac_compact(std::string_view text, std::uint8_t *mac) {
    if (text.size() != 2 * mac_length) return false;
    for (std::size_t i = 0; i < mac_length; ++i) {
        int high = hex_digit_value(text[2 * i]), low = hex_digit_value(text[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        mac[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return true;
}

void format_ipv4(std::uint32_t host_order, char *out) {
    std::snprintf(out, ipv4_text_size, "%u.%u.%u.%u", (host_order >> 24) & 0xFFu,
                  (host_order >> 16) & 0xFFu, (host_order >> 8) & 0xFFu, host_order & 0xFFu);
}

bool parse_ipv4(const char *text, std::uint32_t *host_order) {
    in_addr address{};
    // inet_pton returns 0 for malformed text and fills the address in network order, hence the
    // ntohl.
    if (!text || inet_pton(AF_INET, text, &address) != 1) return false;
    *host_order = ntohl(address.s_addr);
    return true;
}

}  // namespace fw
