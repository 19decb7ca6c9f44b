// SPDX-License-Identifier: MIT
// The kernel's ARP cache as the scans and the candidate table read it.

#include <cstdio>

#include "common/command.h"
#include "device_detect/arping.h"

namespace fw::arping {

void list_arp_cache(const char *ifname, const char *columns, const char *shape,
                    const char *listing_path) {
    char command[512];
    std::snprintf(command, sizeof command,
                  "awk '{print %s}' /proc/net/arp | grep %s | grep 0x2 | %s > %s", columns, ifname,
                  shape, listing_path);
    // A pipeline that fails leaves the listing empty: nothing to read.
    run_fixed_command(command);
}

}  // namespace fw::arping
