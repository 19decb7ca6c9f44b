// SPDX-License-Identifier: MIT
// The candidate table: whom the candidate scan asks, from the module's ARP table, the DHCP
// leases and the kernel's ARP cache, in that order.

#include <cstdio>
#include <cstring>
#include <string_view>

#include "common/address.h"
#include "common/debug_line.h"
#include "common/files.h"
#include "common/fixed_paths.h"
#include "common/heap.h"
#include "common/text_input.h"
#include "device_detect/arping.h"
#include "device_detect/detection_directory.h"

namespace {

// The listing lives in the detection directory, which is not created here.
constexpr const char *arp_cache_candidates_name = "lan_arping_candidates";
constexpr const char *arp_cache_candidates_path = "/tmp/device_detect/lan_arping_candidates";
static_assert(
    std::string_view(arp_cache_candidates_path).starts_with(fw::detection::directory_path));
static_assert(std::string_view(arp_cache_candidates_path).ends_with(arp_cache_candidates_name));

constexpr const char *step = "create_arping_candidate_table";
// A refused name is shown at most this long (its first characters tell what it was).
constexpr int shown_name_max = 32;

bool table_full(const br_arping_candidate_table &table) {
    return fw::arping::valid_entries(table) >= BR_ARPING_CANDIDATE_MAX;
}

br_arping_candidate &append(br_arping_candidate_table &table) {
    return table.entries[table.count++];
}

// A failed request leaves the table without the module's entries.
void add_module_entries(br_arping_candidate_table &table) {
    fw::heap_ptr<br_arp_table> arp = fw::zeroed_heap<br_arp_table>();
    if (!arp || shared_br_device_detect_get_arp_table(arp.get()) != 0) return;
    std::size_t count = fw::valid_records(arp->count, BR_ARP_TABLE_MAX);
    for (std::size_t i = 0; i < count && !table_full(table); ++i) {
        br_arping_candidate &entry = append(table);
        std::memcpy(entry.mac, arp->entries[i].mac, sizeof entry.mac);
        entry.ip = arp->entries[i].ip;
    }
}

// A lease names a known device (by MAC) or adds one; the leased address is not taken, so a
// device only the lease knows keeps ip 0.
void add_lease_entries(br_arping_candidate_table &table, const char *lease_path) {
    fw::arping::read_lease_file(lease_path, [&table](const dhcp_lease_record &lease) {
        std::size_t index = fw::arping::find_or_next(table, lease.mac);
        if (index >= BR_ARPING_CANDIDATE_MAX) return false;
        bool is_new = index == fw::arping::valid_entries(table);
        br_arping_candidate &entry = is_new ? append(table) : table.entries[index];
        fw::arping::set_name_from_lease(entry, lease);
        std::memcpy(entry.mac, lease.mac, sizeof entry.mac);
        return true;
    });
}

bool has_address(const br_arping_candidate_table &table, std::uint32_t ip) {
    std::size_t count = fw::arping::valid_entries(table);
    for (std::size_t i = 0; i < count; ++i)
        if (table.entries[i].ip == ip) return true;
    return false;
}

// Complete entries of the kernel's ARP cache on the interface whose address the table lacks.
// False when the detection directory is refused (the table then goes without them).
bool add_arp_cache_entries(br_arping_candidate_table &table, const char *ifname,
                           fw::call_site site) {
    bool refused = false;
    fw::unique_fd directory = fw::detection::open_directory(site, refused);
    if (!directory) return !refused;
    fw::unique_file listing(fw::fresh_listing(directory.get(), arp_cache_candidates_name));
    if (!listing) return true;
    fw::arping::list_arp_cache(ifname, "$1 \" \" $3 \" \" $4 \" \" $6", "awk '{print $1 \" \" $3}'",
                               arp_cache_candidates_path);
    char line[512];
    // Line by line: the tail of an over-long line is never taken for an entry of its own.
    while (fw::read_line_head(listing.get(), line, sizeof line)) {
        char *blank = std::strchr(line, ' ');
        if (!blank) continue;
        *blank = '\0';
        char *mac_text = blank + 1;
        mac_text[std::strcspn(mac_text, "\n")] = '\0';
        std::uint32_t ip;
        std::uint8_t mac[fw::mac_length];
        if (!fw::parse_ipv4(line, &ip) || !fw::parse_mac(mac_text, mac)) continue;
        if (has_address(table, ip)) continue;
        if (table_full(table)) break;
        if (!fw::arping::arp_cache_holds(ifname, ip, mac)) continue;
        br_arping_candidate &entry = append(table);
        entry.ip = ip;
        std::memcpy(entry.mac, mac, sizeof entry.mac);
    }
    return true;
}

}  // namespace

extern "C" {

int shared_br_device_detect_create_arping_candidate_table(br_arping_candidate_table *candidates,
                                                          const char *ifname,
                                                          const char *lease_path) {
    if (!candidates) return 0;
    std::memset(candidates, 0, sizeof *candidates);
    add_module_entries(*candidates);
    add_lease_entries(*candidates, lease_path);
    // ifname goes into the shell pipeline: any other name is refused before anything runs, and
    // only the ARP cache is left out of the table.
    if (!fw::arping::valid_interface_name(ifname)) {
        fw::debug_line(step, "interface name \"%.*s\" refused: the ARP cache is left out",
                       shown_name_max, ifname ? ifname : "(none)");
        return 0;
    }
    return add_arp_cache_entries(*candidates, ifname, FW_CALL_SITE) ? 0 : -1;
}

}  // extern "C"
