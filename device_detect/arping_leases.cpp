// SPDX-License-Identifier: MIT
// The DHCP server's lease file, and the lease table read from it alone.

#include <arpa/inet.h>
#include <cstring>

#include "common/render/widths.h"
#include "common/text.h"
#include "device_detect/arping.h"

namespace fw::arping {

std::size_t find_or_next(const br_arping_candidate_table &table, const std::uint8_t *mac) {
    std::size_t count = valid_entries(table);
    for (std::size_t i = 0; i < count; ++i)
        if (mac_equal(table.entries[i].mac, mac)) return i;
    return count;
}

void set_name_from_lease(br_arping_candidate &entry, const dhcp_lease_record &lease) {
    // strnlen inside the copy stops within the lease's 64-byte field even without a NUL.
    static_assert(sizeof lease.hostname >= widths::device_name.copy_bytes);
    widths::set_text<widths::device_name>(entry.name, lease.hostname);
}

}  // namespace fw::arping

extern "C" {

int shared_br_device_detect_get_dhcp_lease(br_arping_candidate_table *leases,
                                           const char *lease_path) {
    if (!leases) return 0;
    std::memset(leases, 0, sizeof *leases);
    fw::arping::read_lease_file(lease_path, [leases](const dhcp_lease_record &lease) {
        std::size_t index = fw::arping::find_or_next(*leases, lease.mac);
        if (index >= BR_ARPING_CANDIDATE_MAX) return false;
        br_arping_candidate &entry = leases->entries[index];
        std::memcpy(entry.mac, lease.mac, sizeof entry.mac);
        entry.ip = ntohl(lease.ip);
        fw::arping::set_name_from_lease(entry, lease);
        if (index == fw::arping::valid_entries(*leases)) ++leases->count;
        return true;
    });
    return 0;
}

}  // extern "C"
