// SPDX-License-Identifier: MIT
// What the ARP probing tests share: the request frame as the interface defines it, and the
// kernel's ARP cache read without the shell.
#pragma once

#include <arpa/inet.h>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "sandbox.h"

namespace fwtest {

// The 60-byte ARP request from the router's addresses for `target`, byte by byte.
inline std::vector<std::uint8_t> arp_request_frame(const std::string &router_mac,
                                                   const std::string &router_ip,
                                                   const std::string &target) {
    unsigned mac[6] = {};
    std::sscanf(router_mac.c_str(), "%x:%x:%x:%x:%x:%x", &mac[0], &mac[1], &mac[2], &mac[3],
                &mac[4], &mac[5]);
    unsigned char sender[4], asked[4];
    inet_pton(AF_INET, router_ip.c_str(), sender);
    inet_pton(AF_INET, target.c_str(), asked);
    std::vector<std::uint8_t> frame = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    frame.insert(frame.end(), mac, mac + 6);
    for (std::uint8_t b : {0x08, 0x06, 0x00, 0x01, 0x08, 0x00, 0x06, 0x04, 0x00, 0x01})
        frame.push_back(b);
    frame.insert(frame.end(), mac, mac + 6);
    frame.insert(frame.end(), sender, sender + 4);
    frame.insert(frame.end(), 6, 0);
    frame.insert(frame.end(), asked, asked + 4);
    frame.resize(60, 0);
    return frame;
}

// One line of /proc/net/arp.
struct arp_cache_entry {
    std::string ip, flags, mac, device;
};

inline std::vector<arp_cache_entry> arp_cache() {
    std::vector<arp_cache_entry> entries;
    FILE *file = std::fopen("/proc/net/arp", "r");
    if (!file) return entries;
    char line[512];
    bool heading = true;
    while (std::fgets(line, sizeof line, file)) {
        if (heading) {
            heading = false;
            continue;
        }
        char ip[64], type[16], flags[16], mac[64], mask[16], device[32];
        if (std::sscanf(line, "%63s %15s %15s %63s %15s %31s", ip, type, flags, mac, mask,
                        device) == 6)
            entries.push_back({ip, flags, mac, device});
    }
    std::fclose(file);
    return entries;
}

// The addresses of the complete (flags 0x2) entries on `device`, in the cache's order.
inline std::vector<std::string> complete_arp_cache_entries(const std::string &device) {
    std::vector<std::string> list;
    for (const arp_cache_entry &entry : arp_cache())
        if (entry.device == device && entry.flags == "0x2") list.push_back(entry.ip);
    return list;
}

// What an interface name may hold: letters, digits, '.', '_' and '-' (never '-' first). The names
// go into shell pipelines and grep, so every other byte is refused.
inline constexpr std::string_view interface_name_characters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._-";

// "br0" with one more byte, for every byte value but NUL, and whether the rule takes it.
struct one_byte_name {
    std::string name;
    bool allowed;
};

inline std::vector<one_byte_name> names_with_every_byte() {
    std::vector<one_byte_name> names;
    for (int byte = 1; byte < 256; ++byte) {
        char c = static_cast<char>(byte);
        names.push_back(
            {std::string("br0") + c, interface_name_characters.find(c) != std::string_view::npos});
    }
    return names;
}

// Names made only of allowed characters that still name no interface: Linux refuses "." and
// "..", and grep would take "." as "any character".
inline const char *const dot_names[] = {".", ".."};

}  // namespace fwtest
