// SPDX-License-Identifier: MIT
// Edits of a caller's image of the user-defined table: devices the user named or typed, their
// traffic-QoS values, and the DHCP reservations. These never touch the table's segment.

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/console.h"
#include "device_detect/known_device.h"
#include "nvram/nvram.h"

namespace fw::known_device {

void report_user_defined_table_full(call_site site) {
    console_line("****%s(%d): User defined known device table is full!!", site.function, site.line);
}

}  // namespace fw::known_device

namespace {

using namespace fw::known_device;

// Copies the first Size - 1 characters of an NVRAM value: the store's pointer does not outlive
// its next call.
template <std::size_t Size>
void copy_nvram_value(char (&out)[Size], const char *key) {
    std::strncpy(out, tolmNvramConfig_get(key), Size - 1);
    out[Size - 1] = '\0';
}

// Where an add goes: the first record with the address, or the slot at `count` for a new one.
struct add_target {
    std::uint8_t mac[fw::mac_length];
    std::size_t slot;
    bool is_new;
};

// False, with the image untouched, for text that is no MAC and (after the table-full line) for a
// new address in a full table.
bool find_add_target(const br_known_device_table *table, const char *mac_text,
                     fw::call_site site, add_target &target) {
    if (!table || !fw::parse_mac(mac_text, target.mac)) return false;
    target.slot = find_slot(*table, target.mac);
    target.is_new = target.slot == valid_records(*table);
    if (target.is_new && is_full(*table)) {
        report_user_defined_table_full(site);
        return false;
    }
    return true;
}

int count_after(br_known_device_table &table, const add_target &target) {
    if (target.is_new) table.count = static_cast<std::int32_t>(target.slot + 1);
    return table.count;
}

}  // namespace

extern "C" {

int shared_br_device_detect_add_user_defined_known_device_info(br_known_device_table *table,
                                                               const char *mac_text,
                                                               const char *name, const char *type,
                                                               const char *model) {
    add_target target;
    if (!find_add_target(table, mac_text, FW_CALL_SITE, target)) return -1;
    br_known_device_info &record = table->records[target.slot];
    std::memcpy(record.mac, target.mac, sizeof record.mac);
    if (name && *name) set_name(record, name);
    record.entry_no = static_cast<std::int32_t>(target.slot);
    record.valid = 1;
    record.aux_flag = 1;
    remember_user_set_type(mac_text, target.mac, FW_CALL_SITE);
    if (type && *type) set_type(record, type);
    if (model && *model) set_model(record, model);
    return count_after(*table, target);
}

int shared_br_device_detect_add_user_defined_known_device_iqos_info(br_known_device_table *table,
                                                                    const char *mac_text,
                                                                    int iqos_priority,
                                                                    int iqos_dev_type_id) {
    add_target target;
    if (!find_add_target(table, mac_text, FW_CALL_SITE, target)) return -1;
    // A new record keeps whatever else its slot held: normally valid 0, so it is not persisted.
    br_known_device_info &record = table->records[target.slot];
    std::memcpy(record.mac, target.mac, sizeof record.mac);
    record.iqos_priority = iqos_priority;
    record.iqos_dev_type_id = iqos_dev_type_id;
    return count_after(*table, target);
}

int shared_br_device_detect_append_ip_reservation_info_from_nvram(br_known_device_table *table) {
    if (!table) return 0;
    long reservations = std::strtol(tolmNvramConfig_get("dhcp_resrv_num"), nullptr, 10);
    // No LAN reserves more addresses than the table has records: a larger count is a corrupt
    // value, and looping up to it would stall the start-up for hours.
    if (reservations > static_cast<long>(capacity)) reservations = static_cast<long>(capacity);
    for (long k = 0; k < reservations; ++k) {  // the keys count from 1
        char key[48], mac_text[32], name[fw::widths::device_name.keeps() + 1];
        std::snprintf(key, sizeof key, "dhcp_resrv_mac%ld", k + 1);
        copy_nvram_value(mac_text, key);
        std::snprintf(key, sizeof key, "dhcp_devname%ld", k + 1);
        copy_nvram_value(name, key);
        // A full table refuses each further new reservation with its own console line.
        shared_br_device_detect_add_user_defined_known_device_info(table, mac_text, name, "", "");
    }
    return 0;
}

}  // extern "C"
