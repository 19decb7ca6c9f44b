// SPDX-License-Identifier: MIT
// Per-device values from the identity layer by MAC text, and the MAC text parser.
#include <cstring>
#include <initializer_list>
#include <string_view>

#include "common/address.h"
#include "common/text.h"
#include "dil/debug.h"
#include "dil/identity_layer.h"
#include "fwshared.h"

namespace {

// One source of a value, and the line of the query that names it: the trace line's number tells
// which source a query took.
struct source {
    std::string_view text;
    int line;
};

// Copies the first non-empty source into the caller's buffer after its trace line. Returns its
// position in the order of preference, or -1 when every source is empty.
int take_preferred(const char *query, std::initializer_list<source> sources, char *buffer,
                   int size) {
    int position = 0;
    for (const source &candidate : sources) {
        if (!candidate.text.empty()) {
            DEBUG_INFO("[%s][%d]\n", query, candidate.line);
            fw::copy_field_to_text(buffer, static_cast<std::size_t>(size), candidate.text);
            return position;
        }
        ++position;
    }
    return -1;
}

bool usable(const char *buffer, int size) { return buffer && size > 0; }

// A query's closing line, the value or "not defined", and its result.
int report(const char *query, int line, const char *label, int taken, const char *buffer) {
    if (taken < 0) {
        DEBUG_INFO("[%s][%d]%s not defined.\n", query, line, label);
        return -1;
    }
    DEBUG_INFO("[%s][%d]%s: \"%s\".\n", query, line, label, buffer);
    return 0;
}

}  // namespace

extern "C" {

int libDAL_dil_get_device_name(const char *mac, char *buffer, int size) {
    if (!usable(buffer, size)) return -1;
    DilDeviceRecord record;
    fw::dil::read_layer_record(record, mac);
    // One source per line.
    int taken = take_preferred(__func__,
                               {
                                   {fw::field_text(record.user_name), __LINE__},
                                   {fw::field_text(record.fing_name), __LINE__},
                                   {fw::field_text(record.crvn_name), __LINE__},
                               },
                               buffer, size);
    // A user's name that is not the maker's means the user renamed the device. The copy is what
    // is compared, so a name cut short by the buffer counts as renamed.
    if (taken == 0 && std::string_view(buffer) != fw::field_text(record.crvn_name)) return 1;
    return report(__func__, __LINE__, "Device Name", taken, buffer);
}

int libDAL_dil_get_device_model(const char *mac, char *buffer, int size) {
    if (!usable(buffer, size)) return -1;
    DilDeviceRecord record;
    fw::dil::read_layer_record(record, mac);
    int taken = take_preferred(__func__,
                               {
                                   {fw::field_text(record.user_model), __LINE__},
                                   {fw::field_text(record.fing_model), __LINE__},
                               },
                               buffer, size);
    return report(__func__, __LINE__, "Device Model", taken, buffer);
}

// Only the type the user chose; its lines are the model query's.
int libDAL_dil_get_device_type(const char *mac, char *buffer, int size) {
    if (!usable(buffer, size)) return -1;
    DilDeviceRecord record;
    fw::dil::read_layer_record(record, mac);
    int taken =
        take_preferred(__func__, {{fw::field_text(record.user_type), __LINE__}}, buffer, size);
    return report(__func__, __LINE__, "Device Model", taken, buffer);
}

int libDAL_dil_get_device_connected_interface(const char *mac, char *buffer, int size) {
    if (!usable(buffer, size)) return -1;
    DilDeviceRecord record;
    fw::dil::read_layer_record(record, mac);
    int taken = take_preferred(__func__, {{fw::field_text(record.connected_interface), __LINE__}},
                               buffer, size);
    return report(__func__, __LINE__, "Connected interface", taken, buffer);
}

int libDAL_dil_get_device_ip(const char *mac, char *buffer, int size) {
    if (!usable(buffer, size)) return -1;
    DilDeviceRecord record;
    fw::dil::read_layer_record(record, mac);
    int taken =
        take_preferred(__func__, {{fw::field_text(record.ip_text), __LINE__}}, buffer, size);
    return report(__func__, __LINE__, "device_ip", taken, buffer);
}

void libDAL_dil_getMacByString(const char *mac, unsigned char *bytes) {
    if (!bytes) return;
    // The firmware's own reading of MAC text ("%02X:%02X:..." with sscanf): blanks may stand
    // before a group, each group read sets its byte, the rest stay 0.
    std::memset(bytes, 0, fw::mac_length);
    if (mac) fw::scan_mac(mac, bytes, nullptr, fw::mac_blanks::skipped);
}

}  // extern "C"
