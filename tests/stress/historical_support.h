// SPDX-License-Identifier: MIT
// The historical table's stress fixtures: devices whose address and QoS values follow from their
// MAC, so any record, read at any time, shows whether it is one device's own.
#pragma once

#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "fwshared.h"
#include "images.h"
#include "sandbox.h"

namespace fwstress {

// Group 1: the devices a full table starts with; group 2 and up: devices the ARP table brings.
inline void historical_mac(int group, int index, unsigned char (&mac)[6]) {
    const unsigned char bytes[6] = {0x02,
                                    0x48,
                                    0,
                                    static_cast<unsigned char>(group),
                                    static_cast<unsigned char>(index >> 8),
                                    static_cast<unsigned char>(index)};
    for (int i = 0; i < 6; ++i) mac[i] = bytes[i];
}

inline std::uint32_t historical_ip(const unsigned char *mac) {
    return fwtest::ipv4(198, 18, mac[3], mac[5]);
}

struct historical_qos {
    int type_id, priority;
    double down, up;
};

inline historical_qos qos_of(const unsigned char *mac) {
    return {mac[5] + 1, mac[5] % 7 + 1, mac[5] * 1.5 + 1, mac[5] * 2.25 + 1};
}

// A full table of group 1, each with its own address and no QoS values.
inline void write_full_historical_table() {
    auto table = fwtest::make_image<br_historical_device_table>();
    table->count = BR_HISTORICAL_DEVICE_MAX;
    for (int i = 0; i < BR_HISTORICAL_DEVICE_MAX; ++i) {
        unsigned char mac[6];
        historical_mac(1, i, mac);
        for (int b = 0; b < 6; ++b) table->records[i].mac[b] = mac[b];
        table->records[i].ip = historical_ip(mac);
    }
    shared_br_device_detect_write_historical_device_info_to_shared_memory(table.get());
}

// The module's ARP table: `count` devices of `group`, each at its own address.
inline int load_arp_table(int group, int count) {
    std::string lines;
    for (int i = 0; i < count; ++i) {
        unsigned char mac[6];
        historical_mac(group, i, mac);
        char line[64];
        std::snprintf(line, sizeof line, "%02x:%02x:%02x:%02x:%02x:%02x 198.18.%d.%d br0\n", mac[0],
                      mac[1], mac[2], mac[3], mac[4], mac[5], mac[3], mac[5]);
        lines += line;
    }
    fwtest::write_file("/tmp/arp", lines);
    return fwtest::shell("detect_module arp load < /tmp/arp");
}

// What is wrong with an image: "" when every record holds one device's own address, no address
// is there twice, and the QoS values are as a setter leaves them: each value either never set or
// the device's own (own_values), or that of some device (a slot that passed to a new device
// keeps the values of the one before), the two speeds always of the same device.
inline std::string historical_fault(const br_historical_device_table &table, bool own_values) {
    if (table.count < 0 || table.count > BR_HISTORICAL_DEVICE_MAX)
        return "count " + std::to_string(table.count);
    std::set<std::string> seen;
    for (int i = 0; i < table.count; ++i) {
        const br_historical_device_info &r = table.records[i];
        std::string at = " at " + std::to_string(i);
        if (!seen.insert(std::string(reinterpret_cast<const char *>(r.mac), 6)).second)
            return "address twice" + at;
        if (r.ip != historical_ip(r.mac)) return "another device's address" + at;
        double k = (r.down_speed - 1) / 1.5;
        bool speeds_pair = (r.down_speed == 0 && r.up_speed == 0) || (r.up_speed - 1) / 2.25 == k;
        if (!speeds_pair) return "speeds of two devices" + at;
        if (!own_values) continue;
        historical_qos own = qos_of(r.mac);
        if ((r.iqos_dev_type_id != 0 && r.iqos_dev_type_id != own.type_id) ||
            (r.iqos_priority != 0 && r.iqos_priority != own.priority) ||
            (r.down_speed != 0 && (r.down_speed != own.down || r.up_speed != own.up)))
            return "another device's QoS values" + at;
    }
    return "";
}

}  // namespace fwstress
