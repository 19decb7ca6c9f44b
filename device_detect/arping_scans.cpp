// SPDX-License-Identifier: MIT
// The three ARP scans: the interface's subnet, the kernel's ARP cache, a candidate table.

#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <fcntl.h>

#include "common/address.h"
#include "common/files.h"
#include "common/fixed_paths.h"
#include "common/text_input.h"
#include "device_detect/arping.h"
#include "fwshared.h"

namespace {

using fw::arping::lan_link;
using fw::arping::netmask_query;

// Requests are kept this far apart by deadline: each pause ends one interval after the request
// before it went out, whatever the send and the wake-up took. The pause after the last request
// is the one during which the socket closes.
constexpr long long subnet_pause_microseconds = 3000;
constexpr long long listed_pause_microseconds = 20000;
constexpr std::uint32_t subnet_scan_span = 256;

constexpr const char *arp_cache_entries_path = "/tmp/lan_arp_entries";

}  // namespace

extern "C" {

int shared_br_device_detect_trigger_lan_arping_scan(const char *ifname) {
    if (!fw::arping::valid_scan_interface_name(ifname)) return -1;
    lan_link link;
    if (!link.prepare(ifname, netmask_query::ask)) return -1;
    const std::uint32_t own = link.own_address(), netmask = link.netmask();
    const std::uint32_t start = own & netmask, broadcast = own | ~netmask;
    fw::pacer pacing(subnet_pause_microseconds);
    for (std::uint32_t target = start; target - start < subnet_scan_span && target < broadcast;
         ++target) {
        if (target == own) continue;
        pacing.pause();
        link.request(htonl(target), nullptr, target, FW_CALL_SITE, pacing);
    }
    link.close_socket();
    pacing.pause();
    return 0;
}

int shared_br_device_detect_trigger_lan_arping_scan_according_to_arp_table(const char *ifname) {
    if (!fw::arping::valid_scan_interface_name(ifname)) return -1;
    lan_link link;
    if (!link.prepare(ifname, netmask_query::skip)) return -1;
    fw::unique_file entries(fw::fresh_listing(AT_FDCWD, arp_cache_entries_path));
    if (!entries) return 0;
    fw::arping::list_arp_cache(ifname, "$1 \" \" $3 \" \" $6", "cut -f 1 -d \" \"",
                               arp_cache_entries_path);
    char line[512];
    fw::pacer pacing(listed_pause_microseconds);
    // Line by line, not 512-byte piece by piece: the tail of an over-long line is no address.
    while (fw::read_line_head(entries.get(), line, sizeof line)) {
        line[std::strcspn(line, "\n")] = '\0';
        std::uint32_t address;
        if (!fw::parse_ipv4(line, &address) ||
            !fw::arping::arp_cache_holds(ifname, address, nullptr))
            continue;
        pacing.pause();
        link.request(htonl(address), line, 0, FW_CALL_SITE, pacing);
    }
    link.close_socket();
    pacing.pause();
    return 0;
}

int shared_br_device_detect_trigger_lan_arping_scan_according_to_arping_candidate(
    const br_arping_candidate_table *candidates, const char *ifname) {
    if (!fw::arping::valid_scan_interface_name(ifname)) return -1;
    lan_link link;
    if (!link.prepare(ifname, netmask_query::skip)) return -1;
    if (!candidates) return 0;
    fw::pacer pacing(listed_pause_microseconds);
    for (std::size_t i = 0; i < fw::arping::valid_entries(*candidates); ++i) {
        const std::uint32_t target = htonl(candidates->entries[i].ip);
        pacing.pause();
        link.request(target, nullptr, target, FW_CALL_SITE, pacing);
    }
    link.close_socket();
    pacing.pause();
    return 0;
}

}  // extern "C"
