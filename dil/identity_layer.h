// SPDX-License-Identifier: MIT
// The firmware's device-identity layer as the library calls it. The layer is a closed library of
// the platform; a firmware build links its own, this tree links the stand-in in platform/dil.
//
// The layer answers in its own 1408-byte record. The library reads only the texts below, each at
// a fixed offset and bounded by the most characters it takes from it (the member's width here);
// everything else in the record is the layer's.
#pragma once

#include <cstdint>

#include "common/layout.h"

struct DilDeviceRecord {
    char reserved_0[256];
    char dhcp_options[63];
    char reserved_319[1];
    char dhcp_host_name[63];
    char reserved_383[1];
    char dhcp_vendor[63];
    char reserved_447[1];
    char host_name[31];
    char reserved_479[33];
    char mac_vendor[31];
    char reserved_543[33];
    char user_name[64];  // may fill its width; the next text's first byte is not part of it
    char fing_name[63];
    char reserved_703[1];
    char crvn_name[63];
    char reserved_767[65];
    char fing_brand[31];
    char reserved_863[33];
    char fing_model[31];
    char reserved_927[1];
    char fing_os[31];
    char reserved_959[1];
    char fing_os_version[31];
    char reserved_991[1];
    char user_type[32];
    char reserved_1024[1];
    char fing_type[31];
    char reserved_1056[1];
    char crvn_type[32];  // may fill its width
    char user_model[32];
    char reserved_1121[66];
    char connected_interface[31];
    char reserved_1218[65];
    char mac_text[17];
    char reserved_1300[35];
    char ip_text[15];
    char reserved_1350[1];
    char link_state[8];       // "UP" while the device is connected
    char access_control[15];  // "allow" or "block"
    char reserved_1374[34];
};

FW_ASSERT_SIZE(DilDeviceRecord, 1408);
FW_ASSERT_OFFSET(DilDeviceRecord, dhcp_options, 256);
FW_ASSERT_OFFSET(DilDeviceRecord, dhcp_host_name, 320);
FW_ASSERT_OFFSET(DilDeviceRecord, dhcp_vendor, 384);
FW_ASSERT_OFFSET(DilDeviceRecord, host_name, 448);
FW_ASSERT_OFFSET(DilDeviceRecord, mac_vendor, 512);
FW_ASSERT_OFFSET(DilDeviceRecord, user_name, 576);
FW_ASSERT_OFFSET(DilDeviceRecord, fing_name, 640);
FW_ASSERT_OFFSET(DilDeviceRecord, crvn_name, 704);
FW_ASSERT_OFFSET(DilDeviceRecord, fing_brand, 832);
FW_ASSERT_OFFSET(DilDeviceRecord, fing_model, 896);
FW_ASSERT_OFFSET(DilDeviceRecord, fing_os, 928);
FW_ASSERT_OFFSET(DilDeviceRecord, fing_os_version, 960);
FW_ASSERT_OFFSET(DilDeviceRecord, user_type, 992);
FW_ASSERT_OFFSET(DilDeviceRecord, fing_type, 1025);
FW_ASSERT_OFFSET(DilDeviceRecord, crvn_type, 1057);
FW_ASSERT_OFFSET(DilDeviceRecord, user_model, 1089);
FW_ASSERT_OFFSET(DilDeviceRecord, connected_interface, 1187);
FW_ASSERT_OFFSET(DilDeviceRecord, mac_text, 1283);
FW_ASSERT_OFFSET(DilDeviceRecord, ip_text, 1335);
FW_ASSERT_OFFSET(DilDeviceRecord, link_state, 1351);
FW_ASSERT_OFFSET(DilDeviceRecord, access_control, 1359);

// A device's connection data, passed by value. Texts are NUL-terminated within their size.
struct ConnectedDevRecord {
    char ssid[32];
    char mac[18];
    char ap_mac[18];
    char link_speed[9];
    char down_speed[9];
    char up_speed[9];
    char signal[9];
};

FW_ASSERT_SIZE(ConnectedDevRecord, 104);
FW_ASSERT_OFFSET(ConnectedDevRecord, ssid, 0);
FW_ASSERT_OFFSET(ConnectedDevRecord, mac, 32);
FW_ASSERT_OFFSET(ConnectedDevRecord, ap_mac, 50);
FW_ASSERT_OFFSET(ConnectedDevRecord, link_speed, 68);
FW_ASSERT_OFFSET(ConnectedDevRecord, down_speed, 77);
FW_ASSERT_OFFSET(ConnectedDevRecord, up_speed, 86);
FW_ASSERT_OFFSET(ConnectedDevRecord, signal, 95);

// A device's signature data, passed by value. The texts named by their offset mean what the
// callers and the layer agree on; the library only copies them.
struct DevSignatureRecord {
    char text_0[257];
    char text_257[65];
    char text_322[65];
    char text_387[65];
    char text_452[33];
    char text_485[33];
    char mac[18];
    char ip[16];         // "0.0.0.0" while not connected
    char link_state[8];  // "UP" or "DOWN"
};

FW_ASSERT_SIZE(DevSignatureRecord, 560);
FW_ASSERT_OFFSET(DevSignatureRecord, text_0, 0);
FW_ASSERT_OFFSET(DevSignatureRecord, text_257, 257);
FW_ASSERT_OFFSET(DevSignatureRecord, text_322, 322);
FW_ASSERT_OFFSET(DevSignatureRecord, text_387, 387);
FW_ASSERT_OFFSET(DevSignatureRecord, text_452, 452);
FW_ASSERT_OFFSET(DevSignatureRecord, text_485, 485);
FW_ASSERT_OFFSET(DevSignatureRecord, mac, 518);
FW_ASSERT_OFFSET(DevSignatureRecord, ip, 536);
FW_ASSERT_OFFSET(DevSignatureRecord, link_state, 552);

// The layer's entry indices: 256, reported as a bitmap of 8 words (bit b of word w is entry 32w+b).
inline constexpr int dil_table_entries = 256;
inline constexpr int dil_table_bitmap_words = 8;

// The access-control state's field number for dil_update_table_field.
inline constexpr int dil_field_access_control = 12;

extern "C" {
// Reading. Records are cleared by the caller; a device the layer does not hold leaves them empty.
int dil_table_enquiry(std::uint32_t *bitmap, int words);
int get_device_info_at_index(DilDeviceRecord *record, int index);
int get_device_info_by_mac(DilDeviceRecord *record, const char *mac);
int check_macaddress_entry(const char *mac);
// The layer's id of a new-vocabulary category; negative for any other name.
int get_corvane_device_id(const char *type_name, int length);

// Writing. `origin` is the constant every caller in the library passes (50).
int update_connected_device_info(ConnectedDevRecord record, int origin);
int update_device_signature(DevSignatureRecord record, int origin);
int update_device_displayname(const char *mac, const char *name, int width, int origin);
int update_device_displaytype(const char *mac, const char *type, int width, int origin);
int update_device_displaymodel(const char *mac, const char *model, int width, int origin);
int dil_update_table_field(const char *mac, int field, const char *value, int length, int origin);
}

namespace fw::dil {

// The layer's record of the device with this MAC text into a cleared record; a null MAC is a
// device the layer does not hold.
inline void read_layer_record(DilDeviceRecord &record, const char *mac) {
    record = DilDeviceRecord{};
    if (mac) get_device_info_by_mac(&record, mac);
}

}  // namespace fw::dil
