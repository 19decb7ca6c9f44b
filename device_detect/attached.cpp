// SPDX-License-Identifier: MIT
// The attached-device table: publication, reading and the edits on a caller's image.

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>

#include "common/address.h"
#include "common/dump.h"
#include "common/table.h"
#include "common/text.h"
#include "fwshared.h"
#include "nvram/nvram.h"
#include "shm/segments.h"

namespace {

// The first valid record whose address the text names, or null (also for text that is no MAC).
br_device_info *find_device(br_device_info_table *table, const char *mac_text) {
    std::uint8_t mac[fw::mac_length];
    if (!table || !fw::parse_mac(mac_text, mac)) return nullptr;
    std::size_t count = fw::valid_records(*table);
    for (std::size_t i = 0; i < count; ++i)
        if (fw::mac_equal(table->devices[i].mac, mac)) return &table->devices[i];
    return nullptr;
}

void set_name(br_device_info &device, const char *name) {
    fw::copy_text_field(device.name, 32, name, 32);
}

}  // namespace

extern "C" {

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
    return fw::dump_records(
        path, "Attached device count", table->count, table->devices,
        [](fw::dump_file &out, const br_device_info &device) {
            char mac[fw::mac_text_size];
            char ip[fw::ipv4_text_size];
            fw::format_mac(device.mac, mac, fw::hex_case::lower);
            fw::format_ipv4(device.ip, ip);
            out.print("%d\t%s  %s\t%s\t%s\t%s\t%s\t", device.entry_no, mac, ip,
                      fw::shown(device.connInterface).text, fw::shown(device.name).text,
                      fw::shown(device.model).text, fw::shown(device.type).text);
            if (tolmNvramConfig_match("broadstream_iqos_enable", "1"))
                out.print("%d\t%d\t", device.iqos_dev_type_id, device.iqos_priority);
            out.print("%s\n", fw::shown(device.userAgent).text);
        });
}

int shared_br_device_detect_update_device_info(br_device_info_table *table, const char *mac,
                                               const char *name, const char *type,
                                               const char *model) {
    br_device_info *device = find_device(table, mac);
    if (!device) return -1;
    set_name(*device, name);
    fw::copy_text_field(device->type, 32, type, 31);
    fw::copy_text_field(device->model, 32, model, 31);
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
    std::sort(first, first + fw::valid_records(*table),
              [](const br_device_info &a, const br_device_info &b) { return a.ip < b.ip; });
    return 0;
}

int shared_br_device_detect_is_vpn_device(const char *name) {
    return name && std::strncmp(name, "tap", 3) == 0 ? 1 : 0;
}

}  // extern "C"
