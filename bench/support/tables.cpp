// SPDX-License-Identifier: MIT
#include "tables.h"

#include <cstdio>
#include <cstdlib>

namespace fwbench {
namespace {

// Fills two benchmark tables to capacity with data computed from the record index alone, so every
// run works on the same input. Both builders take a zeroed heap table, set its count to the
// maximum and derive the records through device_mac and these arrays. One index therefore gives
// the same MAC, name, model and type in both tables, which lets a lookup by MAC match across them.
// The caller owns the result.
constexpr const char *types[] = {"Computer", "Smart Phone", "Tablet", "Smart TV", "Printer", "NAS"};
constexpr const char *connections[] = {"Wired", "2.4GHz Wireless", "5GHz Wireless"};

// The index goes high byte first into the last two octets, so addresses stay distinct up to 65535:
// 300 gives 02:00:00:00:01:2c.
void device_mac(unsigned char *mac, int i) {
    const unsigned char bytes[6] = {
        0x02, 0x00, 0x00, 0x00, static_cast<unsigned char>(i >> 8), static_cast<unsigned char>(i)};
    for (int k = 0; k < 6; ++k) mac[k] = bytes[k];
}

}  // namespace

fw::heap_ptr<br_device_info_table> full_attached_table() {
    auto table = fw::zeroed_heap<br_device_info_table>();
    if (!table) std::abort();
    table->count = BR_DEVICE_INFO_MAX;
    for (int i = 0; i < BR_DEVICE_INFO_MAX; ++i) {
        br_device_info &device = table->devices[i];
        device_mac(device.mac, i);
        device.ip = (198u << 24) | (18u << 16) | (static_cast<unsigned>(i >> 8) << 8) |
                    static_cast<unsigned>(i & 0xff);
        // Every third device is on eth0, in step with connections[0], "Wired", below.
        std::snprintf(device.connInterface, sizeof device.connInterface, "%s",
                      i % 3 ? "ath1" : "eth0");
        std::snprintf(device.name, sizeof device.name, "Living-room device %03d", i);
        std::snprintf(device.model, sizeof device.model, "Model %d-%c", 1000 + i, 'A' + i % 26);
        std::snprintf(device.type, sizeof device.type, "%s", types[i % 6]);
        std::snprintf(
            device.userAgent, sizeof device.userAgent,
            "Mozilla/5.0 (Linux; Android 13; Device %d) AppleWebKit/537.36 (KHTML, like Gecko)", i);
        device.rssi = -40 - i % 50;
        device.linkspeed = 144.5f + static_cast<float>(i % 7);
        // The access point octets start at ff:00, beyond the device indexes, so no access point
        // shares a device's MAC.
        device_mac(device.connAP, 0xff00 + i % 3);
        std::snprintf(device.connection, sizeof device.connection, "%s", connections[i % 3]);
        device.entry_no = i;
    }
    return table;
}

fw::heap_ptr<br_known_device_table> full_known_device_table() {
    auto table = fw::zeroed_heap<br_known_device_table>();
    if (!table) std::abort();
    table->count = BR_KNOWN_DEVICE_INFO_MAX;
    for (int i = 0; i < BR_KNOWN_DEVICE_INFO_MAX; ++i) {
        br_known_device_info &record = table->records[i];
        device_mac(record.mac, i);
        std::snprintf(record.name, 33, "Living-room device %03d", i);
        std::snprintf(record.model, 32, "Model %d-%c", 1000 + i, 'A' + i % 26);
        std::snprintf(record.type, 32, "%s", types[i % 6]);
        record.valid = 1;
        record.entry_no = i;
        record.iqos_dev_type_id = i % 40;
        record.iqos_priority = i % 4;
    }
    return table;
}

}  // namespace fwbench
