// SPDX-License-Identifier: MIT
// From the attached devices and what the other sources say about them to the attached-device
// table the detector publishes, and to what it feeds back into the auto-detected table.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "device.h"
#include "fwshared.h"
#include "inventory.h"

namespace detector {

// A record of a known-device table (user-defined or auto-detected), as text.
struct known_identity {
    std::string name, type, model;
    std::int32_t iqos_dev_type_id = 0;
    std::int32_t iqos_priority = 0;
};

struct lease_entry {
    std::uint32_t ip = 0;  // host order
    std::string hostname;
};

struct history_values {
    std::int32_t iqos_dev_type_id = 0;
    std::int32_t iqos_priority = 0;
    double down_speed = 0;
    double up_speed = 0;
};

// Everything known about LAN devices apart from who answered, read once per pass. The first
// record of a MAC counts, as the library's own lookups do.
struct device_sources {
    std::map<mac_address, known_identity> user_defined;
    std::map<mac_address, known_identity> auto_detected;
    std::map<mac_address, lease_entry> leases;
    std::map<mac_address, std::string> user_agents;        // the module's user-agent table
    std::map<mac_address, std::string> module_interfaces;  // ifname of the module's ARP entry
    std::map<mac_address, history_values> history;
};

// What detection itself says about a device, before the user's settings: the lease's host
// name, else the name detection gave it before; type and model as detection gave them before.
known_identity detected_identity(const mac_address &mac, const device_sources &sources);

// What the device is shown as: every field the user set wins over the detected one.
known_identity shown_identity(const mac_address &mac, const device_sources &sources);

// The table to publish: one "Wired" record per attached device, in the inventory's order, at most
// BR_DEVICE_INFO_MAX of them, entry numbers 0, 1, ... `table` is overwritten whole.
void build_attached_table(const std::vector<attached_device> &devices,
                          const device_sources &sources, const std::string &lan_interface,
                          br_device_info_table &table);

// The attached devices whose detected identity the auto-detected table does not hold yet (new
// devices, or a lease that now names a device differently).
std::vector<mac_address> auto_detected_updates(const std::vector<attached_device> &devices,
                                               const device_sources &sources);

}  // namespace detector
