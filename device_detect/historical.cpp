// SPDX-License-Identifier: MIT
// The historical device table: every device that an update has seen in the module's ARP table,
// with its last address and the QoS values that other programs keep with it.

#include <atomic>
#include <cstdint>

#include "common/address.h"
#include "common/dump.h"
#include "common/render/record_dump.h"
#include "common/heap.h"
#include "common/table.h"
#include "fwshared.h"
#include "shm/segments.h"

namespace {

constexpr std::size_t capacity = BR_HISTORICAL_DEVICE_MAX;

// The slot the next new device takes once the table is full. Each process has its own, counted
// from when it loaded the library; updates in several threads each take a slot of their own.
// Its period (2^32) is a multiple of the capacity, so wrapping never skips a slot.
std::atomic<std::uint32_t> replacement_cursor{0};
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);

std::size_t next_replacement_slot() {
    return replacement_cursor.fetch_add(1, std::memory_order_relaxed) % capacity;
}

// The first of the first `count` (clamped) records with this address.
template <typename Table>
auto find_record_within(Table &table, std::size_t count, const unsigned char *mac)
    -> decltype(&table.records[0]) {
    if (!mac) return nullptr;
    for (std::size_t i = 0; i < count; ++i)
        if (fw::mac_equal(table.records[i].mac, mac)) return &table.records[i];
    return nullptr;
}

template <typename Table>
auto find_record(Table &image, const unsigned char *mac) -> decltype(&image.records[0]) {
    return find_record_within(image, fw::valid_records(image.count, capacity), mac);
}

// Only the address moves into a record: its QoS values stay, also when the slot passes to
// another device.
void take_address(br_historical_device_info &record, const br_arp_entry &entry) {
    for (std::size_t i = 0; i < fw::mac_length; ++i) record.mac[i] = entry.mac[i];
    record.ip = entry.ip;
}

void merge(br_historical_device_table &table, const br_arp_table &arp) {
    std::size_t entries = fw::valid_records(arp.count, BR_ARP_TABLE_MAX);
    for (std::size_t i = 0; i < entries; ++i) {
        const br_arp_entry &entry = arp.entries[i];
        if (br_historical_device_info *known = find_record(table, entry.mac)) {
            take_address(*known, entry);
            continue;
        }
        std::size_t used = fw::valid_records(table.count, capacity);
        if (used < capacity) {
            take_address(table.records[used], entry);
            table.count = static_cast<std::int32_t>(used + 1);
        } else {
            take_address(table.records[next_replacement_slot()], entry);
        }
    }
}

// Runs edit(record) on the segment's record of mac, if there is one, under the segment's lock.
template <typename Edit>
int edit_record(const unsigned char *mac, fw::shm::call_site site, Edit &&edit) {
    return fw::shm::in_place_update(
        fw::shm::historical_devices, site, [&](br_historical_device_table &table) {
            std::size_t count = fw::shm::live_records(table.count, capacity);
            if (br_historical_device_info *record = find_record_within(table, count, mac))
                edit(*record);
        });
}

template <typename Value>
void clear_output(Value *out) {
    if (out) *out = 0;
}

}  // namespace

extern "C" {

int shared_br_device_detect_read_historical_device_info_from_shared_memory(
    br_historical_device_table *table) {
    return fw::shm::whole_table_read(fw::shm::historical_devices, table, FW_CALL_SITE);
}

int shared_br_device_detect_write_historical_device_info_to_shared_memory(
    const br_historical_device_table *table) {
    return fw::shm::whole_table_write(fw::shm::historical_devices, table, FW_CALL_SITE);
}

int shared_br_device_detect_update_historical_device_info(void) {
    fw::heap_ptr<br_historical_device_table> table = fw::zeroed_heap<br_historical_device_table>();
    fw::heap_ptr<br_arp_table> arp = fw::zeroed_heap<br_arp_table>();
    if (!table || !arp) return -1;
    if (fw::shm::whole_table_read(fw::shm::historical_devices, table.get(), FW_CALL_SITE) != 0)
        return -1;
    // A failed request leaves the buffer untrustworthy: it counts as an empty table.
    if (shared_br_device_detect_get_arp_table(arp.get()) != 0) arp->count = 0;
    merge(*table, *arp);
    return fw::shm::whole_table_write(fw::shm::historical_devices, table.get(), FW_CALL_SITE);
}

int shared_br_device_detect_get_ipaddr_from_historical_device_info(
    const br_historical_device_table *table, const unsigned char *mac) {
    if (!table) return 0;
    const br_historical_device_info *record = find_record(*table, mac);
    return record ? static_cast<int>(record->ip) : 0;
}

int shared_br_device_detect_print_historical_device_info_table(
    const br_historical_device_table *table, const char *path) {
    if (!table) return 0;
    return fw::dump_to(path, [&](FILE *out) { fw::render::dump(out, *table); });
}

int shared_br_device_detect_set_historical_device_info_iqos_dev_type_id_to_shared_memory_by_mac(
    const unsigned char *mac, int iqos_dev_type_id) {
    return edit_record(mac, FW_CALL_SITE, [&](br_historical_device_info &record) {
        record.iqos_dev_type_id = iqos_dev_type_id;
    });
}

int shared_br_device_detect_get_historical_device_info_iqos_dev_type_id_from_shared_memory_by_mac(
    const unsigned char *mac, int *out) {
    clear_output(out);
    return edit_record(mac, FW_CALL_SITE, [&](const br_historical_device_info &record) {
        if (out) *out = record.iqos_dev_type_id;
    });
}

int shared_br_device_detect_set_historical_device_info_iqos_priority_to_shared_memory_by_mac(
    const unsigned char *mac, int iqos_priority) {
    return edit_record(mac, FW_CALL_SITE, [&](br_historical_device_info &record) {
        record.iqos_priority = iqos_priority;
    });
}

int shared_br_device_detect_get_historical_device_info_iqos_priority_from_shared_memory_by_mac(
    const unsigned char *mac, int *out) {
    clear_output(out);
    return edit_record(mac, FW_CALL_SITE, [&](const br_historical_device_info &record) {
        if (out) *out = record.iqos_priority;
    });
}

int shared_br_device_detect_set_historical_device_info_down_up_speed_to_shared_memory_by_mac(
    const unsigned char *mac, double down_speed, double up_speed) {
    return edit_record(mac, FW_CALL_SITE, [&](br_historical_device_info &record) {
        record.down_speed = down_speed;
        record.up_speed = up_speed;
    });
}

int shared_br_device_detect_get_historical_device_info_down_up_speed_from_shared_memory_by_mac(
    const unsigned char *mac, double *down_out, double *up_out) {
    clear_output(down_out);
    clear_output(up_out);
    return edit_record(mac, FW_CALL_SITE, [&](const br_historical_device_info &record) {
        if (down_out) *down_out = record.down_speed;
        if (up_out) *up_out = record.up_speed;
    });
}

}  // extern "C"
