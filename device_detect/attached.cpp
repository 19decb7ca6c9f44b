// SPDX-License-Identifier: MIT
// The attached-device table: publication, reading and the edits on a caller's image.

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>

#include "common/address.h"
#include "common/dump.h"
#include "common/render/record_dump.h"
#include "common/render/widths.h"
#include "common/table.h"
#include "common/text.h"
#include "fwshared.h"
#include "nvram/nvram.h"
#include "shm/segments.h"

namespace {

// The first valid record whose address the text names, or null (also for text that is no MAC).
br_device_info *find_device(br_device_info_table *table, const char *mac_text) {
    std::uint8_t mac[fw::mac_length];
    // The text is parsed before the search, so the loop compares only a fully read address and
    // both failures end in the same null.
    if (!table || !fw::parse_mac(mac_text, mac)) return nullptr;
    std::size_t count = fw::valid_records(*table);
    // With duplicate addresses the lowest index wins, so an edit reaches that record and leaves
    // the later ones as they were.
    for (std::size_t i = 0; i < count; ++i)
        if (fw::mac_equal(table->devices[i].mac, mac)) return &table->devices[i];
    return nullptr;
}

void set_name(br_device_info &device, const char *name) {
    fw::widths::set_text<fw::widths::device_name>(device.name, name);
}

// Asked anew on each call, so a changed setting shows in the next dump without a restart.
bool qos_columns() { return tolmNvramConfig_match("broadstream_iqos_enable", "1") != 0; }

}  // namespace

extern "C" {

// The edits below change only the caller's image. They reach the segment when the image is handed
// to this call, which replaces the table as a whole.
int shared_br_device_detect_write_device_info_table_to_shared_momory(
    const br_device_info_table *table) {
    return fw::shm::whole_table_write(fw::shm::attached_devices, table, FW_CALL_SITE);
}

int shared_br_device_detect_read_device_info_table_from_shared_momory(br_device_info_table *table) {
    return fw::shm::whole_table_read(fw::shm::attached_devices, table, FW_CALL_SITE);
}

int shared_br_device_detect_print_device_info_table(const br_device_info_table *table,
                                                    const char *path) {
    if (!table) return 0;
    // qos_columns goes in as a function, not as its result, which leaves it to the dump to ask for
    // the setting.
    return fw::dump_to(path, [&](FILE *out) { fw::render::dump(out, *table, qos_columns); });
}

int shared_br_device_detect_update_device_info(br_device_info_table *table, const char *mac,
                                               const char *name, const char *type,
                                               const char *model) {
    br_device_info *device = find_device(table, mac);
    // A null table, text that is no MAC and an unknown device all give -1, before any field is
    // touched.
    if (!device) return -1;
    set_name(*device, name);
    fw::widths::set_text<fw::widths::device_type>(device->type, type);
    fw::widths::set_text<fw::widths::device_model>(device->model, model);
    return 0;
}

int shared_br_device_detect_update_device_info_name_only(br_device_info_table *table,
                                                         const char *mac, const char *name) {
    br_device_info *device = find_device(table, mac);
    if (!device) return -1;
    set_name(*device, name);
    return 0;
}

int shared_br_device_detect_sort_device_info_table_by_ipaddr(br_device_info_table *table) {
    if (!table) return 0;
    br_device_info *first = table->devices;
    // Only the valid records are sorted: addresses 30, 10, 20 with a count of 3 become 10, 20, 30,
    // and slots behind them stay put. Records with equal addresses may change places, and a
    // pointer to a record taken earlier may then show another device.
    std::sort(first, first + fw::valid_records(*table),
              [](const br_device_info &a, const br_device_info &b) { return a.ip < b.ip; });
    return 0;
}

int shared_br_device_detect_is_vpn_device(const char *name) {
    // Only the first three characters count, case included: "tap0" and "tap" give 1, "tun0" and
    // null give 0.
    return name && std::strncmp(name, "tap", 3) == 0 ? 1 : 0;
}

}  // extern "C"
