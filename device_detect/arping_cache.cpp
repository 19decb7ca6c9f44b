// SPDX-License-Identifier: MIT
// The kernel's ARP cache as the scans and the candidate table read it.

#include <cstdio>
#include <cstring>

#include "common/command.h"
#include "common/files.h"
#include "common/text_input.h"
#include "device_detect/arping.h"

namespace fw::arping {
namespace {

constexpr const char *arp_cache_path = "/proc/net/arp";

// "IP address  HW type  Flags  HW address  Mask  Device", blank-separated.
enum arp_cache_column { ip_column, type_column, flags_column, mac_column, mask_column,
                        device_column, column_count };

// Cuts a line into its blank-separated columns; false when it has not all of them.
bool split_columns(char *line, char *(&columns)[column_count]) {
    char *next = line;
    for (char *&column : columns) {
        next += std::strspn(next, " \t\n");
        if (!*next) return false;
        column = next;
        next += std::strcspn(next, " \t\n");
        if (*next) *next++ = '\0';
    }
    return true;
}

}  // namespace

void list_arp_cache(const char *ifname, const char *columns, const char *shape,
                    const char *listing_path) {
    char command[512];
    std::snprintf(command, sizeof command,
                  "awk '{print %s}' /proc/net/arp | grep %s | grep 0x2 | %s > %s", columns, ifname,
                  shape, listing_path);
    // A pipeline that fails leaves the listing empty: nothing to read.
    run_fixed_command(command);
}

bool arp_cache_holds(const char *ifname, std::uint32_t ip, const std::uint8_t *mac) {
    unique_file cache = open_file(arp_cache_path, "r", "arp_cache_holds");
    if (!cache) return false;
    char line[256];
    bool heading = true;
    while (read_line_head(cache.get(), line, sizeof line)) {
        if (heading) {
            heading = false;
            continue;
        }
        char *columns[column_count];
        std::uint32_t entry_ip;
        std::uint8_t entry_mac[mac_length];
        if (!split_columns(line, columns) || std::strcmp(columns[device_column], ifname) != 0 ||
            std::strcmp(columns[flags_column], "0x2") != 0 ||
            !parse_ipv4(columns[ip_column], &entry_ip) || entry_ip != ip)
            continue;
        if (!mac || (parse_mac(columns[mac_column], entry_mac) && mac_equal(entry_mac, mac)))
            return true;
    }
    return false;
}

}  // namespace fw::arping
