// SPDX-License-Identifier: MIT
// The attached-device table's connection data into the identity layer.
#include <cmath>
#include <climits>
#include <cstdio>
#include <string_view>

#include "common/address.h"
#include "common/heap.h"
#include "common/table.h"
#include "common/text.h"
#include "dil/identity_layer.h"
#include "dil/sync.h"
#include "fwshared.h"
#include "nvram/nvram.h"

namespace {

// The NVRAM key of the SSID of each wireless connection; other connection texts have none.
struct ssid_key {
    std::string_view connection;
    const char *key;
};

// The texts are compared exactly, letter case included, so they must match the table's connection
// texts character for character.
constexpr ssid_key ssid_keys[] = {
    {"2.4GHz Wireless", "wl0_ssid"},
    {"5GHz Wireless", "wl1_ssid"},
    {"2.4GHz Guest Wireless", "wla_ssid_2"},
    {"5GHz Guest Wireless", "wlg_ssid_2"},
};

const char *ssid_key_for(std::string_view connection) {
    for (const ssid_key &entry : ssid_keys)
        if (entry.connection == connection) return entry.key;
    return nullptr;
}

// Link speed truncated toward zero; a float beyond int's range is held at its end.
int whole_link_speed(float speed) {
    if (std::isnan(speed)) return 0;
    // As a float, INT_MAX rounds up to 2147483648, so ">=" catches every value too large for the
    // cast; the next lower float still fits.
    if (speed >= static_cast<float>(INT_MAX)) return INT_MAX;
    if (speed <= static_cast<float>(INT_MIN)) return INT_MIN;
    return static_cast<int>(speed);
}

// The 9-byte texts keep at most 8 characters: longer results are cut.
template <std::size_t N>
void set_integer(char (&field)[N], int value) {
    // The longest int, "-2147483648", needs 12 bytes with its NUL, so only the copy into the field
    // can cut it.
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    fw::copy_field_to_text(field, N, text);
}

template <std::size_t N>
void set_speed(char (&field)[N], double value) {
    char text[24];
    // 123456.789 is printed as "123456.79" and a 9-byte field keeps "123456.7".
    std::snprintf(text, sizeof text, "%.2f", value);
    fw::copy_field_to_text(field, N, text);
}

// Builds the record from a zeroed one, so a field that isn't set stays an empty text. A wired
// device returns early with signal "100" and with link_speed and ssid empty.
ConnectedDevRecord connection_of(const br_device_info &device) {
    ConnectedDevRecord record{};
    fw::format_mac(device.mac, record.mac, fw::hex_case::upper);
    fw::format_mac(device.connAP, record.ap_mac, fw::hex_case::upper);
    set_speed(record.down_speed, device.down_speed);
    set_speed(record.up_speed, device.up_speed);
    std::string_view connection = fw::field_text(device.connection);
    if (connection == "Wired") {
        fw::copy_field_to_text(record.signal, sizeof record.signal, "100");
        return record;
    }
    int speed = whole_link_speed(device.linkspeed);
    // The zero test follows truncation, so a speed of 0.8 or NaN is also written as 1000.
    set_integer(record.link_speed, speed == 0 ? 1000 : speed);
    // A negative rssi is shifted by 100, so -60 becomes 40; zero and positive values pass
    // unchanged.
    set_integer(record.signal, device.rssi < 0 ? device.rssi + 100 : device.rssi);
    // A connection text without a key leaves the SSID empty.
    if (const char *key = ssid_key_for(connection))
        fw::copy_field_to_text(record.ssid, sizeof record.ssid, tolmNvramConfig_get(key));
    return record;
}

}  // namespace

extern "C" int libDAL_dil_updateConnectedDeviceInfo(void) {
    // The table is tested before the shared-memory read is tried, so that call never gets a null
    // pointer. If either step fails, nothing is written to the layer and the result is still 0.
    auto table = fw::zeroed_heap<br_device_info_table>();
    if (!table ||
        shared_br_device_detect_read_device_info_table_from_shared_momory(table.get()) != 0)
        return 0;
    shared_br_device_detect_sort_device_info_table_by_ipaddr(table.get());
    // Only this many records are visited, not the table's whole capacity.
    std::size_t count = fw::valid_records(*table);
    for (std::size_t i = 0; i < count; ++i)
        update_connected_device_info(connection_of(table->devices[i]), fw::dil::layer_write_origin);
    return 0;
}
