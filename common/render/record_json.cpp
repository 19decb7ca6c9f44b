// SPDX-License-Identifier: MIT
#include "common/render/record_json.h"

#include <cstddef>
#include <cstdint>

#include "common/address.h"
#include "common/debug_line.h"
#include "common/table.h"
#include "common/text.h"
#include "common/utf8.h"

namespace fw::render {
namespace {

// Adds item under name; an item that cannot be added (no memory for the name) is deleted, not
// leaked. A null item (not created) adds nothing.
void add_member(cJSON *object, const char *name, cJSON *created) {
    unique_json item(created);
    if (item && cJSON_AddItemToObject(object, name, item.get())) (void)item.release();
}

// A record's text field as a member. The field need not hold a terminator (another program wrote
// it) nor valid UTF-8 (a LAN client's name): it is read bounded, and every ill-formed sequence
// becomes U+FFFD.
template <std::size_t N>
void add_text(cJSON *object, const char *member, const char (&field)[N]) {
    // Sized for the worst case, where every byte of the field becomes a three-byte U+FFFD: a field
    // of 36 bytes gets 3 * 36 + 1 = 109. The text is therefore never cut for lack of room.
    char text[valid_utf8_size(N)];
    valid_utf8(field_text(field), text, sizeof text);
    // cJSON_CreateString copies the text, so the local buffer may go out of scope afterwards.
    add_member(object, member, cJSON_CreateString(text));
}

void add_mac(cJSON *object, const char *member, const unsigned char *mac) {
    char text[mac_text_size];
    // Upper case here, while the console dump prints the same addresses in lower case.
    format_mac(mac, text, hex_case::upper);
    add_member(object, member, cJSON_CreateString(text));
}

void add_ipv4(cJSON *object, const char *member, std::uint32_t host_order) {
    char text[ipv4_text_size];
    format_ipv4(host_order, text);
    add_member(object, member, cJSON_CreateString(text));
}

void add_number(cJSON *object, const char *member, double value) {
    // cJSON keeps numbers as double, which holds every 32-bit integer exactly.
    add_member(object, member, cJSON_CreateNumber(value));
}

// The members of one record, in the order readers of each document expect.
void fill(cJSON *object, const br_device_info &device) {
    // cJSON appends members, so the order of these calls is the order in the output. Both the
    // export and the envelope use this overload, and a change here alters both documents.
    add_text(object, "type", device.type);
    add_text(object, "model", device.model);
    add_text(object, "name", device.name);
    add_mac(object, "mac", device.mac);
    add_ipv4(object, "ip", device.ip);
    add_text(object, "connection", device.connection);
    add_text(object, "connInterface", device.connInterface);
    add_text(object, "userAgent", device.userAgent);
    add_mac(object, "connAP", device.connAP);
    add_number(object, "linkspeed", device.linkspeed);
    add_number(object, "rssi", device.rssi);
}

void fill(cJSON *object, const br_known_device_info &record) {
    add_number(object, "entry_no", record.entry_no);
    add_mac(object, "mac", record.mac);
    add_text(object, "name", record.name);
    add_text(object, "model", record.model);
    add_text(object, "type", record.type);
    // Written as a plain number; a record with valid 0 is still exported.
    add_number(object, "valid", record.valid);
    add_number(object, "aux_flag", record.aux_flag);
    add_number(object, "iqos_dev_type_id", record.iqos_dev_type_id);
    add_number(object, "iqos_priority", record.iqos_priority);
}

// Taking the array by reference lets overload resolution pick this version for a satellite, which
// has no struct of its own. The entry is still an object, so entries have the same shape in every
// table.
void fill(cJSON *object, const unsigned char (&satellite)[6]) { add_mac(object, "mac", satellite); }

void fill(cJSON *object, const br_historical_device_info &record) {
    add_mac(object, "mac", record.mac);
    add_ipv4(object, "ip", record.ip);
    add_number(object, "iqos_dev_type_id", record.iqos_dev_type_id);
    add_number(object, "iqos_priority", record.iqos_priority);
    add_number(object, "down_speed", record.down_speed);
    add_number(object, "up_speed", record.up_speed);
}

void fill(cJSON *object, const br_arp_entry &entry) {
    add_mac(object, "mac", entry.mac);
    add_ipv4(object, "ip", entry.ip);
    add_text(object, "ifname", entry.ifname);
}

void fill(cJSON *object, const br_user_agent_entry &entry) {
    add_mac(object, "mac", entry.mac);
    add_text(object, "user_agent", entry.user_agent);
}

// The envelope around the valid records; `extra` adds the table's own members before the
// entries.
template <typename Record, std::size_t Capacity, typename Extra>
unique_json make_envelope(const char *name, std::int32_t count, const Record (&records)[Capacity],
                          Extra &&extra) {
    // root owns the whole tree while it is built, so each early return below frees everything
    // added so far.
    unique_json root(cJSON_CreateObject());
    if (!root) return root;
    // Computed once for both the "count" member and the loop. With 64 slots and a stored count of
    // 70, the document says 64, where the console dump's heading would say 70.
    const std::size_t valid = valid_records(count, Capacity);
    add_member(root.get(), "table", cJSON_CreateString(name));
    add_number(root.get(), "count", static_cast<double>(valid));
    // Must run before the array is added, since members keep their insertion order.
    extra(root.get());
    // The array already belongs to root when this returns; entries is a borrowed pointer and must
    // not be deleted separately.
    cJSON *entries = cJSON_AddArrayToObject(root.get(), "entries");
    if (!entries) return unique_json();
    for (std::size_t i = 0; i < valid; ++i) {
        unique_json entry(cJSON_CreateObject());
        // Gives up the whole document, because leaving the record out would make entries shorter
        // than the "count" already written.
        if (!entry) return unique_json();
        fill(entry.get(), records[i]);
        // Ownership passes to the array only once cJSON has accepted the entry; otherwise the
        // entry is deleted at the end of this iteration.
        if (cJSON_AddItemToArray(entries, entry.get())) (void)entry.release();
    }
    return root;
}

// For tables with no members of their own beyond table, count and entries.
constexpr auto nothing_more = [](cJSON *) {};

}  // namespace

// Builds the document in memory and returns it to the caller. for_path is used just in the debug
// lines, and no file is opened here.
unique_json export_document(const br_device_info_table &table, const char *for_path) {
    constexpr const char *step = "json export";
    unique_json document(cJSON_CreateObject());
    if (!document) {
        debug_line(step, "no memory for the document of %s", for_path);
        return document;
    }
    // This overload takes the capacity from table.devices, so it works for tables whose record
    // array has that name; make_envelope passes count and capacity itself.
    const std::size_t count = valid_records(table);
    for (std::size_t i = 0; i < count; ++i) {
        const br_device_info &device = table.devices[i];
        unique_json object(cJSON_CreateObject());
        if (!object) {
            debug_line(step, "no memory for record %zu of %s: left out", i, for_path);
            // One record is skipped and the rest go on. Unlike the envelope, this document carries
            // no count that a gap would contradict.
            continue;
        }
        fill(object.get(), device);
        // Two hex digits per byte and the terminator: 2 * 6 + 1 = 13 bytes for a six-byte MAC.
        // cJSON copies the member name, so the buffer can be reused for the next record.
        char name[2 * mac_length + 1];
        format_mac_compact(device.mac, name);
        // Appends: records with the same MAC keep a member each.
        add_member(document.get(), name, object.release());
    }
    return document;
}

unique_json envelope(const char *name, const br_device_info_table &table) {
    // The raw count is passed on; make_envelope does the clamping.
    return make_envelope(name, table.count, table.devices, nothing_more);
}

unique_json envelope(const char *name, const br_known_device_table &table) {
    return make_envelope(name, table.count, table.records, nothing_more);
}

unique_json envelope(const char *name, const br_known_satellite_table &table) {
    // Capturing table by reference is fine because make_envelope calls the lambda before it
    // returns and does not keep it. join_flag lands between count and entries.
    return make_envelope(name, table.count, table.satellites, [&](cJSON *root) {
        add_number(root, "join_flag", table.join_flag);
    });
}

unique_json envelope(const char *name, const br_historical_device_table &table) {
    return make_envelope(name, table.count, table.records, nothing_more);
}

unique_json envelope(const char *name, const br_arp_table &table) {
    return make_envelope(name, table.count, table.entries, nothing_more);
}

unique_json envelope(const char *name, const br_user_agent_table &table) {
    return make_envelope(name, table.count, table.entries, nothing_more);
}

}  // namespace fw::render
