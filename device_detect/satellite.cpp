// SPDX-License-Identifier: MIT
// The known-satellite table: the mesh satellites' addresses, so that callers can tell them apart
// from client devices, and the satellites' uplink data that other programs leave in NVRAM.

#include <arpa/inet.h>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/address.h"
#include "common/console.h"
#include "common/dump.h"
#include "common/render/record_dump.h"
#include "common/render/widths.h"
#include "common/heap.h"
#include "common/table.h"
#include "common/text.h"
#include "fwshared.h"
#include "nvram/nvram.h"
#include "shm/segments.h"

namespace {

constexpr std::size_t satellite_capacity = BR_KNOWN_SATELLITE_MAX;
constexpr std::size_t nvram_key_size = 64;

// Whether mac is among the first `count` (already clamped) satellites.
bool is_among(const br_known_satellite_table &table, std::size_t count, const std::uint8_t *mac) {
    for (std::size_t i = 0; i < count; ++i)
        if (fw::mac_equal(table.satellites[i], mac)) return true;
    return false;
}

bool is_known(const br_known_satellite_table &image, const std::uint8_t *mac) {
    return is_among(image, fw::valid_records(image.count, satellite_capacity), mac);
}

// The satellite table, or an empty one when it cannot be read: the queries treat it as empty.
br_known_satellite_table read_satellites_or_empty(fw::shm::call_site site) {
    br_known_satellite_table table{};
    if (fw::shm::whole_table_read(fw::shm::known_satellites, &table, site) != 0) table = {};
    return table;
}

// Attached devices that are (satellites true) or are not known satellites; 0 when the attached
// table cannot be read.
int count_attached(bool satellites, fw::shm::call_site site) {
    auto attached = fw::zeroed_heap<br_device_info_table>();
    if (!attached ||
        fw::shm::whole_table_read(fw::shm::attached_devices, attached.get(), site) != 0)
        return 0;
    br_known_satellite_table known = read_satellites_or_empty(site);
    int counted = 0;
    std::size_t count = fw::valid_records(*attached);
    for (std::size_t i = 0; i < count; ++i)
        if (is_known(known, attached->devices[i].mac) == satellites) ++counted;
    return counted;
}

// A decimal NVRAM value as the firmware reads it: leading digits, 0 when there are none.
int nvram_int(const char *key) {
    const char *text = tolmNvramConfig_get(key);
    long value = std::strtol(text ? text : "", nullptr, 10);
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

// "soapc_sat_<index>_<field>"
void satellite_key(char (&key)[nvram_key_size], int index, const char *field) {
    std::snprintf(key, sizeof key, "soapc_sat_%d_%s", index, field);
}

// Calls found(index) for every NVRAM satellite entry whose address is ip (network byte order), in
// index order, so that the last matching entry decides.
template <typename Found>
void for_each_entry_of(std::uint32_t ip, Found &&found) {
    const std::uint32_t wanted = ntohl(ip);
    // No mesh has more satellites than the table holds: a larger count is a corrupt or hostile
    // value, and three NVRAM reads per index up to it would hold the caller for hours.
    int entries = nvram_int("soapc_sat_access_count");
    if (entries > static_cast<int>(satellite_capacity))
        entries = static_cast<int>(satellite_capacity);
    for (int index = 0; index < entries; ++index) {
        char key[nvram_key_size];
        satellite_key(key, index, "ip");
        std::uint32_t address = 0;
        if (fw::parse_ipv4(tolmNvramConfig_get(key), &address) && address == wanted) found(index);
    }
}

void set_connection_type(char *type, const char *text) {
    fw::copy_text_field(type, fw::widths::connection_type.copy_bytes, text,
                        fw::widths::connection_type.terminator_at);
}

}  // namespace

extern "C" {

int shared_br_device_detect_read_known_satellite_info_from_shared_memory(
    br_known_satellite_table *table) {
    return fw::shm::whole_table_read(fw::shm::known_satellites, table, FW_CALL_SITE);
}

int shared_br_device_detect_write_known_satellite_info_to_shared_memory(
    const br_known_satellite_table *table) {
    return fw::shm::whole_table_write(fw::shm::known_satellites, table, FW_CALL_SITE);
}

int shared_br_device_detect_set_known_satellite_info_to_shared_memory(const char *mac_text) {
    std::uint8_t mac[fw::mac_length];
    // Text that is no address is refused before the table is touched.
    if (!fw::parse_mac(mac_text, mac)) return -1;
    return fw::shm::in_place_update(
        fw::shm::known_satellites, FW_CALL_SITE, [&](br_known_satellite_table &table) {
            const std::int32_t count = fw::shm::read_once(table.count);
            if (is_among(table, fw::valid_records(count, satellite_capacity), mac)) return;
            std::size_t slot = static_cast<std::size_t>(count);
            // Full (or a count no add could have left): start again with this address alone.
            if (count < 0 || count >= static_cast<std::int32_t>(satellite_capacity)) {
                std::memset(&table, 0, sizeof table);
                slot = 0;
            }
            std::memcpy(table.satellites[slot], mac, fw::mac_length);
            table.count = static_cast<std::int32_t>(slot + 1);
            table.join_flag = 1;
        });
}

int shared_br_device_detect_reset_satellite_join_flag(void) {
    return fw::shm::in_place_update(fw::shm::known_satellites, FW_CALL_SITE,
                                    [](br_known_satellite_table &table) { table.join_flag = 0; });
}

int shared_br_device_detect_is_satellite_join(void) {
    return read_satellites_or_empty(FW_CALL_SITE).join_flag == 1 ? 1 : 0;
}

int shared_br_device_detect_is_satellite_mac(const unsigned char *mac) {
    if (!mac) return 0;
    return is_known(read_satellites_or_empty(FW_CALL_SITE), mac) ? 1 : 0;
}

int shared_br_device_detect_get_satellite_connection_type_by_ip(uint32_t ip, char *type) {
    if (!type) return 0;
    set_connection_type(type, "5GHz Wireless");
    for_each_entry_of(ip, [&](int index) {
        char key[nvram_key_size];
        satellite_key(key, index, "uplink_type");
        set_connection_type(type, tolmNvramConfig_match(key, "1") ? "5GHz Wireless" : "wired");
    });
    return 0;
}

int shared_br_device_detect_get_satellite_hop_count_by_ip(uint32_t ip) {
    int hops = 1;
    for_each_entry_of(ip, [&](int index) {
        char key[nvram_key_size];
        satellite_key(key, index, "hop_count");
        hops = nvram_int(key);
    });
    return hops;
}

int shared_br_device_detect_print_known_satellite_table(const br_known_satellite_table *table,
                                                        const char *path) {
    if (!table) return 0;
    return fw::dump_to(path, [&](FILE *out) { fw::render::dump(out, *table); });
}

int shared_br_device_detect_get_attached_satellite_count(void) {
    return count_attached(true, FW_CALL_SITE);
}

int shared_br_device_detect_get_attached_device_count(void) {
    return count_attached(false, FW_CALL_SITE);
}

}  // extern "C"
