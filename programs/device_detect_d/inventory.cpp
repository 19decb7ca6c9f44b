// SPDX-License-Identifier: MIT
#include "inventory.h"

#include <algorithm>
#include <iterator>
#include <tuple>

namespace detector {

// Keeps the list of attached devices and the address conflicts among them. A full pass goes
// through record_pass, which rebuilds the list from the answers and counts misses; between passes,
// claim and replace change single records. Each of these ends in refresh_marks, which prunes the
// conflicts against the current list and sets the devices' marks again, so the list must be up to
// date before it runs. The list is kept sorted by address, then MAC.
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
    // `answered` must not be empty. record_pass ensures this, as a MAC enters its map only
    // together with an address; the set is ordered, so the first is the lowest.
    return *answered.begin();
}

// An address answered in this pass by one MAC settles its conflict; by several, it is one (new
// when those MACs were not reported for it). An address nobody answered keeps what it had.
void inventory::record_conflicts(
    const std::map<std::uint32_t, std::set<mac_address>> &macs_of_address, pass_changes &changes) {
    for (const auto &[ip, macs] : macs_of_address) {
        if (macs.size() < 2) {
            conflicts_.erase(ip);
            continue;
        }
        auto [standing, added] = conflicts_.emplace(ip, macs);
        // The same MACs as before are not reported again. If A and B were known and C now answers
        // too, the set differs and the conflict is reported anew.
        if (!added && standing->second == macs) continue;
        standing->second = macs;
        changes.conflicts.push_back({ip, std::vector<mac_address>(macs.begin(), macs.end())});
    }
    refresh_marks();
}

void inventory::refresh_marks() {
    // A device that left is in no conflict; a conflict of fewer than two devices is none.
    for (auto conflict = conflicts_.begin(); conflict != conflicts_.end();) {
        // erase returns the next element, which keeps the iterator usable while MACs are removed.
        for (auto mac = conflict->second.begin(); mac != conflict->second.end();)
            mac = find(*mac) ? std::next(mac) : conflict->second.erase(mac);
        conflict = conflict->second.size() < 2 ? conflicts_.erase(conflict) : std::next(conflict);
    }
    for (attached_device &device : devices_) {
        // Cleared first and worked out again, so a mark goes away together with its conflict.
        device.address_conflict = false;
        for (const auto &[ip, macs] : conflicts_)
            if (macs.count(device.mac)) device.address_conflict = true;
    }
}

pass_changes inventory::record_pass(const std::vector<arp_answer> &answers,
                                    const std::map<mac_address, std::uint32_t> &lease_addresses) {
    std::map<mac_address, std::set<std::uint32_t>> answered;
    std::map<std::uint32_t, std::set<mac_address>> macs_of_address;
    for (const arp_answer &answer : answers) {
        answered[answer.mac].insert(answer.ip);
        macs_of_address[answer.ip].insert(answer.mac);
    }

    pass_changes changes;
    std::vector<attached_device> next;
    for (const attached_device &device : devices_) {
        if (answered.count(device.mac)) continue;  // taken below with this pass's address
        attached_device missing = device;
        // With a limit of 3, the first two misses in a row keep the record at 1 and 2, and the
        // third moves it to `left`. An answer builds a new record with 0 misses.
        if (++missing.missed >= missed_limit_) {
            changes.left.push_back(missing);
            reported_multi_address_.erase(missing.mac);
        } else
            next.push_back(missing);
    }
    for (const auto &[mac, addresses] : answered) {
        attached_device device{mac, choose_address(mac, addresses, lease_addresses), 0};
        // devices_ still holds the last pass's list here. Both this test and choose_address depend
        // on that, so it is replaced only after the loop.
        if (!find(mac)) changes.joined.push_back(device);
        next.push_back(device);
        if (addresses.size() > 1) {
            // insert succeeds only the first time, so a repeater is reported once and not in each
            // pass. Answering for a single address clears the entry, and a later relapse is
            // reported again.
            if (reported_multi_address_.insert(mac).second)
                changes.multi_address.push_back(
                    {mac, device.ip,
                     std::vector<std::uint32_t>(addresses.begin(), addresses.end())});
        } else {
            reported_multi_address_.erase(mac);
        }
    }
    devices_ = std::move(next);
    sort_devices();
    // Needs the new devices_: against the old list, refresh_marks would drop MACs that joined in
    // this pass from their conflicts.
    record_conflicts(macs_of_address, changes);
    return changes;
}

void inventory::sort_devices() {
    std::sort(devices_.begin(), devices_.end(),
              [](const attached_device &a, const attached_device &b) {
                  return std::tie(a.ip, a.mac) < std::tie(b.ip, b.mac);
              });
}

bool inventory::attached(const mac_address &mac, std::uint32_t ip) const {
    const attached_device *known = find(mac);
    return known && known->ip == ip;
}

claim_change inventory::claim(const mac_address &mac, std::uint32_t ip) {
    claim_change change;
    // Returns the default change and alters nothing. A MAC answering for several addresses would
    // otherwise move with each claim it makes.
    if (answers_for_several(mac) || attached(mac, ip)) return change;
    // Gathered before the record changes, so these are the devices that held the address before
    // this claim.
    for (const attached_device &device : devices_)
        if (device.ip == ip && device.mac != mac) change.old_holders.push_back(device.mac);
    auto known = std::find_if(devices_.begin(), devices_.end(),
                              [&](const attached_device &device) { return device.mac == mac; });
    if (known != devices_.end()) {
        change.what = claim_change::kind::moved;
        change.old_ip = known->ip;
        known->ip = ip;
        known->missed = 0;
    } else {
        change.what = claim_change::kind::joined;
        devices_.push_back({mac, ip, 0});
    }
    if (!change.old_holders.empty()) {
        // Creates the conflict or extends a standing one: if A and B already share the address and
        // C claims it, the set becomes A, B and C.
        std::set<mac_address> &macs = conflicts_[ip];
        macs.insert(change.old_holders.begin(), change.old_holders.end());
        macs.insert(mac);
    }
    sort_devices();
    refresh_marks();
    // Looked up again because sorting moves the records and `known` may now point at another
    // device. It is also copied after refresh_marks, so it carries the conflict mark.
    change.device = *find(mac);
    return change;
}

// Both MAC and address must match, so a device that has since moved elsewhere keeps its record and
// the call returns false.
bool inventory::replace(const mac_address &mac, std::uint32_t ip) {
    auto gone = std::find_if(devices_.begin(), devices_.end(), [&](const attached_device &device) {
        return device.mac == mac && device.ip == ip;
    });
    if (gone == devices_.end()) return false;
    devices_.erase(gone);
    reported_multi_address_.erase(mac);
    // Removing A from a conflict of A and B leaves B alone, so the conflict ends and B loses its
    // mark.
    refresh_marks();
    return true;
}

// Gives a copy in MAC order, empty when the address has no conflict.
std::vector<mac_address> inventory::conflict_at(std::uint32_t ip) const {
    auto found = conflicts_.find(ip);
    if (found == conflicts_.end()) return {};
    return std::vector<mac_address>(found->second.begin(), found->second.end());
}

}  // namespace detector
