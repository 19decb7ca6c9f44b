// SPDX-License-Identifier: MIT
#include "json_tables.h"

#include <functional>

#include "common/address.h"
#include "common/json.h"
#include "common/table.h"
#include "common/text.h"

namespace fwctl {
namespace {

// Renders the shared tables as JSON text, one public function for each kind of table. Each passes
// table_json a checked record count and a lambda that fills one entry; table_json builds the
// common frame, calls the lambda for each index and prints the result. The helpers turn MAC bytes,
// addresses and fixed-size character fields into strings for cJSON.
std::string mac_text(const unsigned char *mac) {
    char text[fw::mac_text_size];
    fw::format_mac(mac, text, fw::hex_case::upper);
    return text;
}

// The address goes in as host-order bits, so no byte swap is done here: 0xC0A80101 becomes
// 192.168.1.1.
std::string ip_text(std::uint32_t host_order) {
    char text[fw::ipv4_text_size];
    fw::format_ipv4(host_order, text);
    return text;
}

template <std::size_t N>
void add_text(cJSON *object, const char *name, const char (&field)[N]) {
    // The temporary string supplies the terminating null that cJSON needs. It lives until the end
    // of this statement, which is enough because cJSON makes its own copy.
    cJSON_AddStringToObject(object, name, std::string(fw::field_text(field)).c_str());
}

// The frame of every table: name, count, what `decorate` adds of the table's own, and the
// entries that `fill` makes.
template <typename Fill>
std::string table_json(const char *table_name, std::size_t count, Fill &&fill,
                       const std::function<void(cJSON *)> &decorate = {}) {
    // The root owns what is added to it, so releasing it at the end frees the entries as well.
    fw::unique_json root(cJSON_CreateObject());
    cJSON_AddStringToObject(root.get(), "table", table_name);
    // This is the checked count, not the raw one of the table, so it agrees with the number of
    // entries the loop makes.
    cJSON_AddNumberToObject(root.get(), "count", static_cast<double>(count));
    // An empty function tests false, so tables without extra members skip this. cJSON keeps the
    // order of insertion, which puts those members between the count and the entries.
    if (decorate) decorate(root.get());
    cJSON *entries = cJSON_AddArrayToObject(root.get(), "entries");
    for (std::size_t i = 0; i < count; ++i) {
        cJSON *entry = cJSON_CreateObject();
        fill(entry, i);
        // Ownership of the entry passes to the array here, which is why it is held by a plain
        // pointer and not deleted in this function.
        cJSON_AddItemToArray(entries, entry);
    }
    fw::unique_json_text text(cJSON_Print(root.get()));
    // The text is copied into the returned string before its owner frees it. If printing failed,
    // the caller gets an empty string.
    return text ? text.get() : "";
}

}  // namespace

std::string known_device_json(const char *table_name, const br_known_device_table &table) {
    // The lambda captures the table by reference, which is enough because it is called only while
    // table_json runs.
    return table_json(table_name, fw::valid_records(table.count, BR_KNOWN_DEVICE_INFO_MAX),
                      [&](cJSON *entry, std::size_t i) {
                          const br_known_device_info &record = table.records[i];
                          cJSON_AddNumberToObject(entry, "entry_no", record.entry_no);
                          cJSON_AddStringToObject(entry, "mac", mac_text(record.mac).c_str());
                          add_text(entry, "name", record.name);
                          add_text(entry, "model", record.model);
                          add_text(entry, "type", record.type);
                          cJSON_AddNumberToObject(entry, "valid", record.valid);
                          cJSON_AddNumberToObject(entry, "aux_flag", record.aux_flag);
                          cJSON_AddNumberToObject(entry, "iqos_dev_type_id",
                                                  record.iqos_dev_type_id);
                          cJSON_AddNumberToObject(entry, "iqos_priority", record.iqos_priority);
                      });
}

// An entry here is just a MAC, and join_flag belongs to the table as a whole, so it goes in
// through the second lambda.
std::string satellite_json(const br_known_satellite_table &table) {
    return table_json(
        "satellites", fw::valid_records(table.count, BR_KNOWN_SATELLITE_MAX),
        [&](cJSON *entry, std::size_t i) {
            cJSON_AddStringToObject(entry, "mac", mac_text(table.satellites[i]).c_str());
        },
        [&](cJSON *root) { cJSON_AddNumberToObject(root, "join_flag", table.join_flag); });
}

std::string history_json(const br_historical_device_table &table) {
    return table_json("history", fw::valid_records(table.count, BR_HISTORICAL_DEVICE_MAX),
                      [&](cJSON *entry, std::size_t i) {
                          const br_historical_device_info &record = table.records[i];
                          cJSON_AddStringToObject(entry, "mac", mac_text(record.mac).c_str());
                          cJSON_AddStringToObject(entry, "ip", ip_text(record.ip).c_str());
                          cJSON_AddNumberToObject(entry, "iqos_dev_type_id",
                                                  record.iqos_dev_type_id);
                          cJSON_AddNumberToObject(entry, "iqos_priority", record.iqos_priority);
                          // The speeds are doubles. cJSON prints a NaN or an infinity as null, so
                          // a reader of this output may meet null in place of a number.
                          cJSON_AddNumberToObject(entry, "down_speed", record.down_speed);
                          cJSON_AddNumberToObject(entry, "up_speed", record.up_speed);
                      });
}

std::string module_arp_json(const br_arp_table &table) {
    return table_json("arp", fw::valid_records(table.count, BR_ARP_TABLE_MAX),
                      [&](cJSON *entry, std::size_t i) {
                          const br_arp_entry &record = table.entries[i];
                          cJSON_AddStringToObject(entry, "mac", mac_text(record.mac).c_str());
                          cJSON_AddStringToObject(entry, "ip", ip_text(record.ip).c_str());
                          add_text(entry, "ifname", record.ifname);
                      });
}

std::string user_agent_json(const br_user_agent_table &table) {
    return table_json("agents", fw::valid_records(table.count, BR_USER_AGENT_TABLE_MAX),
                      [&](cJSON *entry, std::size_t i) {
                          const br_user_agent_entry &record = table.entries[i];
                          cJSON_AddStringToObject(entry, "mac", mac_text(record.mac).c_str());
                          // cJSON escapes quotes, backslashes and control characters when it
                          // prints, so the text needs no preparation here.
                          add_text(entry, "user_agent", record.user_agent);
                      });
}

}  // namespace fwctl
