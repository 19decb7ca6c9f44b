// SPDX-License-Identifier: MIT
// The auto-detected known-device table, edited by the detection daemon straight in its segment.
// When it fills up it is emptied and started again, so it cycles between 1 and 256 records.

#include <cstring>

#include "common/console.h"
#include "common/heap.h"
#include "device_detect/known_device.h"

namespace {

using namespace fw::known_device;
using fw::shm::auto_detected_known_devices;

// A fixed field of the caller's, copied whole; a null field counts as all zeros.
template <std::size_t Size>
void copy_whole_field(char (&field)[Size], const char *source) {
    if (source)
        std::memcpy(field, source, Size);
    else
        std::memset(field, 0, Size);
}

// The in-place edit of the first record with this address; nothing when there is none.
template <typename Edit>
int edit_by_mac(const std::uint8_t *mac, fw::call_site site, Edit &&edit) {
    if (!mac) return -1;
    return fw::shm::in_place_update(auto_detected_known_devices, site,
                                    [&](br_known_device_table &table) {
                                        std::size_t count =
                                            fw::shm::live_records(table.count, capacity);
                                        std::size_t slot = find_slot_within(table, count, mac);
                                        if (slot < count) edit(table.records[slot]);
                                    });
}

}  // namespace

extern "C" {

int shared_br_device_detect_add_auto_detected_known_device_info_to_shared_memory(
    const unsigned char *mac, const char *name, const char *model, const char *type, int aux_flag) {
    if (!mac) return 0;
    auto table = fw::zeroed_heap<br_known_device_table>();
    if (!table ||
        fw::shm::whole_table_read(auto_detected_known_devices, table.get(), FW_CALL_SITE) != 0)
        return 0;
    std::size_t slot = find_slot(*table, mac);
    if (is_full(*table)) {
        std::memset(table.get(), 0, sizeof *table);
        fw::console_line(
            "****%s(%d): Auto detected known device table is full, clean and rebuild it!!",
            __func__, __LINE__);
        slot = 0;
    }
    br_known_device_info &record = table->records[slot];
    std::memcpy(record.mac, mac, sizeof record.mac);
    copy_whole_field(record.name, name);
    copy_whole_field(record.model, model);
    copy_whole_field(record.type, type);
    record.aux_flag = aux_flag;
    if (slot == valid_records(*table)) table->count = static_cast<std::int32_t>(slot + 1);
    fw::shm::whole_table_write(auto_detected_known_devices, table.get(), FW_CALL_SITE);
    return 0;
}

int shared_br_device_detect_set_auto_detected_known_device_info_name_to_shared_memory_by_mac(
    const unsigned char *mac, const char *name) {
    return edit_by_mac(mac, FW_CALL_SITE,
                       [&](br_known_device_info &record) { set_name(record, name); });
}

int shared_br_device_detect_set_auto_detected_known_device_info_type_to_shared_memory_by_mac(
    const unsigned char *mac, const char *type) {
    return edit_by_mac(mac, FW_CALL_SITE,
                       [&](br_known_device_info &record) { set_type(record, type); });
}

}  // extern "C"
