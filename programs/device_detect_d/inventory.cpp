#include "inventory.h"

#include <algorithm>
#include <tuple>

namespace detector {

const attached_device *inventory::find(const mac_address &mac) const {
    for (const attached_device &device : devices_)
        if (device.mac == mac) return &device;
    return nullptr;
}

// The lease's address when the MAC answered for it, else the one it already had (a record that
// does not jump between addresses from pass to pass), else the lowest.
std::uint32_t inventory::choose_address(
    const mac_address &mac, const std::set<std::uint32_t> &answered,
    const std::map<mac_address, std::uint32_t> &lease_addresses) const {
    if (auto lease = lease_addresses.find(mac);
        lease != lease_addresses.end() && answered.count(lease->second))
        return lease->second;
    if (const attached_device *known = find(mac); known && answered.count(known->ip))
        return known->ip;
    return *answered.begin();
}

pass_changes inventory::record_pass(const std::vector<arp_answer> &answers,
                                    const std::map<mac_address, std::uint32_t> &lease_addresses) {
    std::map<mac_address, std::set<std::uint32_t>> answered;
    for (const arp_answer &answer : answers) answered[answer.mac].insert(answer.ip);

    pass_changes changes;
    std::vector<attached_device> next;
    for (const attached_device &device : devices_) {
        if (answered.count(device.mac)) continue;  // taken below with this pass's address
        attached_device missing = device;
        if (++missing.missed >= missed_limit_) {
            changes.left.push_back(missing);
            reported_multi_address_.erase(missing.mac);
        } else
            next.push_back(missing);
    }
    for (const auto &[mac, addresses] : answered) {
        attached_device device{mac, choose_address(mac, addresses, lease_addresses), 0};
        if (!find(mac)) changes.joined.push_back(device);
        next.push_back(device);
        if (addresses.size() > 1) {
            if (reported_multi_address_.insert(mac).second)
                changes.multi_address.push_back(
                    {mac, device.ip,
                     std::vector<std::uint32_t>(addresses.begin(), addresses.end())});
        } else {
            reported_multi_address_.erase(mac);
        }
    }
    std::sort(next.begin(), next.end(), [](const attached_device &a, const attached_device &b) {
        return std::tie(a.ip, a.mac) < std::tie(b.ip, b.mac);
    });
    devices_ = std::move(next);
    return changes;
}

}  // namespace detector
