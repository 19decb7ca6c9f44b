// SPDX-License-Identifier: MIT
// The devices the detector holds attached, from pass to pass.
//
// A device is attached while it answers ARP. Each pass folds in what answered: a device that
// answers is (again) attached with the address it answered for; one that does not has missed a
// pass, and it leaves only after `missed_passes_to_leave` misses in a row, so a weak wireless
// device that drops a few requests keeps its place. A MAC that answers for several addresses (a
// repeater, a proxy-ARP router) is one device with one address. Two MACs answering for one address
// are an address conflict: each keeps its record, both marked, until a pass hears the address
// answered by one MAC alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "device.h"

namespace detector {

struct attached_device {
    mac_address mac{};
    std::uint32_t ip = 0;           // host order
    int missed = 0;                 // passes in a row without an answer
    bool address_conflict = false;  // it answered for an address another MAC answered for too
};

// A MAC seen answering for more than one address, reported once until it answers for one again.
struct multi_address_device {
    mac_address mac{};
    std::uint32_t chosen_ip = 0;
    std::vector<std::uint32_t> addresses;  // ascending
};

// An address that several MACs answered for, reported once until one MAC alone answers for it.
struct address_conflict {
    std::uint32_t ip = 0;
    std::vector<mac_address> macs;  // ascending
};

struct pass_changes {
    std::vector<attached_device> joined;
    std::vector<attached_device> left;
    std::vector<multi_address_device> multi_address;
    std::vector<address_conflict> conflicts;  // new ones
};

// What one confirmed claim between passes changed.
struct claim_change {
    enum class kind { none, joined, moved } what = kind::none;
    attached_device device;                // as it is now
    std::uint32_t old_ip = 0;              // moved: where it was
    std::vector<mac_address> old_holders;  // other MACs attached at the address: both marked
};

class inventory {
public:
    explicit inventory(int missed_passes_to_leave) : missed_limit_(missed_passes_to_leave) {}

    // One pass: `answers` is everything heard (duplicates allowed); `lease_addresses` the
    // address each MAC holds by DHCP, which decides among several addresses of one MAC.
    pass_changes record_pass(const std::vector<arp_answer> &answers,
                             const std::map<mac_address, std::uint32_t> &lease_addresses);

    // Between passes: `mac` answered the router for `ip`. It joins, or moves there, and whoever
    // else is attached at that address is in a conflict with it until the old holder is
    // settled. A MAC known to answer for several addresses waits for the next pass.
    claim_change claim(const mac_address &mac, std::uint32_t ip);
    // A device that did not answer when a new MAC took its address: it leaves. False when it
    // was not attached there.
    bool replace(const mac_address &mac, std::uint32_t ip);
    // The standing conflict at `ip`, if any (ascending MACs).
    std::vector<mac_address> conflict_at(std::uint32_t ip) const;
    bool attached(const mac_address &mac, std::uint32_t ip) const;
    // The last pass heard `mac` answer for several addresses (a repeater, proxy ARP).
    bool answers_for_several(const mac_address &mac) const {
        return reported_multi_address_.count(mac) != 0;
    }

    // Attached devices, ascending by address (then by MAC).
    const std::vector<attached_device> &devices() const { return devices_; }

private:
    void sort_devices();
    // Drops the conflicts of fewer than two attached devices and marks each device in one.
    void refresh_marks();

    std::uint32_t choose_address(const mac_address &mac, const std::set<std::uint32_t> &answered,
                                 const std::map<mac_address, std::uint32_t> &lease_addresses) const;
    const attached_device *find(const mac_address &mac) const;

    void record_conflicts(const std::map<std::uint32_t, std::set<mac_address>> &macs_of_address,
                          pass_changes &changes);

    int missed_limit_;
    std::vector<attached_device> devices_;
    std::set<mac_address> reported_multi_address_;
    std::map<std::uint32_t, std::set<mac_address>> conflicts_;  // standing ones
};

}  // namespace detector
