// SPDX-License-Identifier: MIT
#include "candidates.h"

#include <set>

namespace detector {

// Builds the two lists that drive a sweep. probe_list merges the library's entries, the lease
// addresses and the attached devices, keeping the first entry for an address. sweep_order takes
// that result as `named` and puts the subnet's unnamed addresses in front of it. It appends the
// named ones unchecked, so they must already be distinct and holdable.
std::vector<candidate> probe_list(const std::vector<candidate> &library_entries,
                                  const device_sources &sources,
                                  const std::vector<attached_device> &attached,
                                  const lan_subnet &subnet) {
    std::vector<candidate> list;
    std::set<std::uint32_t> listed;
    auto add = [&](candidate entry) {
        if (subnet.holds_device(entry.ip) && listed.insert(entry.ip).second)
            list.push_back(std::move(entry));
    };
    for (candidate entry : library_entries) {
        // An entry at 0 without a lease stays at 0, and `add` then drops it.
        if (entry.ip == 0)
            if (auto lease = sources.leases.find(entry.mac); lease != sources.leases.end())
                entry.ip = lease->second.ip;
        add(std::move(entry));
    }
    for (const attached_device &device : attached) add({device.mac, device.ip, {}});
    return list;
}

std::vector<std::uint32_t> sweep_order(const std::vector<candidate> &named,
                                       const lan_subnet &subnet) {
    std::set<std::uint32_t> listed;
    for (const candidate &entry : named) listed.insert(entry.ip);
    std::vector<std::uint32_t> order;
    const std::uint32_t network = subnet.own_ip & subnet.netmask;
    for (std::uint32_t offset = 0; offset < 256; ++offset) {
        const std::uint32_t ip = network + offset;
        if (subnet.in_subnet_scan(ip) && subnet.holds_device(ip) && !listed.count(ip))
            order.push_back(ip);
    }
    for (const candidate &entry : named) order.push_back(entry.ip);
    return order;
}

}  // namespace detector
