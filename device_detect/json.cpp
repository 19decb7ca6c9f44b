// SPDX-License-Identifier: MIT
// The attached-device table as a JSON file, for readers that take files rather than segments.

#include <cstring>

#include "common/address.h"
#include "common/debug_line.h"
#include "common/files.h"
#include "common/heap.h"
#include "common/json.h"
#include "common/table.h"
#include "common/text.h"
#include "common/utf8.h"
#include "fwshared.h"

namespace {

// Adds item under name; an item that cannot be added (no memory for the name) is deleted, not
// leaked. A null item (not created) adds nothing.
void add_member(cJSON *object, const char *name, cJSON *created) {
    fw::unique_json item(created);
    if (item && cJSON_AddItemToObject(object, name, item.get())) (void)item.release();
}

// A record's text field as a member. The field need not hold a terminator (another program wrote
// it) nor valid UTF-8 (a LAN client's name): it is read bounded, and every ill-formed sequence
// becomes U+FFFD, so that strict readers of the file (JSON.parse, Python's json) take it.
template <std::size_t N>
void add_text(cJSON *object, const char *member, const char (&field)[N]) {
    char text[fw::valid_utf8_size(N)];
    fw::valid_utf8(fw::field_text(field), text, sizeof text);
    add_member(object, member, cJSON_CreateString(text));
}

void add_mac(cJSON *object, const char *member, const unsigned char *mac) {
    char text[fw::mac_text_size];
    fw::format_mac(mac, text, fw::hex_case::upper);
    add_member(object, member, cJSON_CreateString(text));
}

// The record's object, members in the order readers of the file expect; null when it cannot be
// made (the record is then left out).
cJSON *device_object(const br_device_info &device) {
    cJSON *object = cJSON_CreateObject();
    if (!object) return nullptr;
    char ip[fw::ipv4_text_size];
    fw::format_ipv4(device.ip, ip);
    add_text(object, "type", device.type);
    add_text(object, "model", device.model);
    add_text(object, "name", device.name);
    add_mac(object, "mac", device.mac);
    add_member(object, "ip", cJSON_CreateString(ip));
    add_text(object, "connection", device.connection);
    add_text(object, "connInterface", device.connInterface);
    add_text(object, "userAgent", device.userAgent);
    add_mac(object, "connAP", device.connAP);
    add_member(object, "linkspeed", cJSON_CreateNumber(device.linkspeed));
    add_member(object, "rssi", cJSON_CreateNumber(device.rssi));
    return object;
}

constexpr const char *step = "json export";

void export_table(const br_device_info_table &table, const char *path) {
    fw::unique_json document(cJSON_CreateObject());
    if (!document) {
        fw::debug_line(step, "no memory for the document of %s", path);
        return;
    }
    std::size_t count = fw::valid_records(table);
    for (std::size_t i = 0; i < count; ++i) {
        const br_device_info &device = table.devices[i];
        cJSON *object = device_object(device);
        if (!object) {
            fw::debug_line(step, "no memory for record %zu of %s: left out", i, path);
            continue;
        }
        char name[2 * fw::mac_length + 1];
        fw::format_mac_compact(device.mac, name);
        // Appends: records with the same MAC keep a member each.
        add_member(document.get(), name, object);
    }
    fw::unique_json_text text(cJSON_Print(document.get()));
    if (!text) {
        fw::debug_line(step, "cJSON_Print found no memory for %s", path);
        return;
    }
    // Replaced in one step, so that a reader never sees half a document. A file that cannot be
    // written keeps its last content; replace_file's debug line says why.
    (void)fw::replace_file(path, text.get(), std::strlen(text.get()));
}

}  // namespace

extern "C" {

int shared_br_device_detect_write_device_info_table_to_json(const br_device_info_table *table,
                                                            const char *path) {
    if (table && path) export_table(*table, path);
    return 0;
}

int shared_br_device_detect_write_device_info_table_to_json_from_shared_momory(const char *path) {
    auto table = fw::zeroed_heap<br_device_info_table>();
    // A table that cannot be read is not exported: the file keeps its last good content.
    if (table && path &&
        shared_br_device_detect_read_device_info_table_from_shared_momory(table.get()) == 0)
        export_table(*table, path);
    return 0;
}

}  // extern "C"
