// SPDX-License-Identifier: MIT
// Whom a pass asks: the library's candidate table (the module's ARP entries, the DHCP leases, the
// kernel's ARP cache), completed with what the detector knows itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "device.h"
#include "inventory.h"
#include "records.h"

namespace detector {

struct candidate {
    mac_address mac{};
    std::uint32_t ip = 0;  // host order
    std::string name;
};

// The addresses to probe, each once, in this order: the library's entries (an entry that only a
// lease knows, which the library leaves at address 0, takes the lease's address), then devices
// attached now that none of them names (found by a subnet scan, or by a lease that has gone).
// Addresses that no LAN device can hold are left out.
std::vector<candidate> probe_list(const std::vector<candidate> &library_entries,
                                  const device_sources &sources,
                                  const std::vector<attached_device> &attached,
                                  const lan_subnet &subnet);

// The addresses a pass asks, each once, in the order of their first tries: the addresses of the
// subnet that nothing names (the subnet scan's span: the whole of a /24), then those of `named`
// (probe_list's, in its order). Who is least likely to answer goes first, so
// that the retries of the empty addresses go out while the named ones are asked.
std::vector<std::uint32_t> sweep_order(const std::vector<candidate> &named,
                                       const lan_subnet &subnet);

}  // namespace detector
