// SPDX-License-Identifier: MIT
// The firmware's older per-device stores as the library calls them: the access-control list, the
// iQoS list, the attached-device store, the SOAP device list and the parser of the known-device
// text in NVRAM, plus the platform's stricmp. All are closed libraries of the platform; a
// firmware build links its own, this tree links the stand-ins in platform/dil_stores.
//
// The records below are what passes to them; their byte layout is theirs, so it is fixed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/layout.h"

// One device of the iQoS list. get_iqos_status hands out the list's own entry, which the caller
// may change in place; set_iqos_status takes a copy.
struct IqosStatusEntry {
    std::uint8_t mac[6];
    std::uint8_t reserved_6[2];
    std::int32_t type_id;       // old type id
    std::int32_t reserved_12;   // the list's own; zero in entries the library makes
    std::int32_t type_by_user;  // 1: type_id was set by the user
    std::int32_t name_by_user;  // 1: name was set by the user
    char name[32];              // a 32-character name fills it without a terminator
    std::uint8_t reserved_56[4];
};

FW_ASSERT_SIZE(IqosStatusEntry, 60);
FW_ASSERT_OFFSET(IqosStatusEntry, mac, 0);
FW_ASSERT_OFFSET(IqosStatusEntry, reserved_6, 6);
FW_ASSERT_OFFSET(IqosStatusEntry, type_id, 8);
FW_ASSERT_OFFSET(IqosStatusEntry, reserved_12, 12);
FW_ASSERT_OFFSET(IqosStatusEntry, type_by_user, 16);
FW_ASSERT_OFFSET(IqosStatusEntry, name_by_user, 20);
FW_ASSERT_OFFSET(IqosStatusEntry, name, 24);
FW_ASSERT_OFFSET(IqosStatusEntry, reserved_56, 56);

// Name, type and model of one device for the attached-device store. Texts NUL-terminated.
struct AttachedDevUpdate {
    char name[64];
    char mac[32];
    char type[32];
    char model[32];
    std::uint8_t reserved_160[12];
};

FW_ASSERT_SIZE(AttachedDevUpdate, 172);
FW_ASSERT_OFFSET(AttachedDevUpdate, name, 0);
FW_ASSERT_OFFSET(AttachedDevUpdate, mac, 64);
FW_ASSERT_OFFSET(AttachedDevUpdate, type, 96);
FW_ASSERT_OFFSET(AttachedDevUpdate, model, 128);
FW_ASSERT_OFFSET(AttachedDevUpdate, reserved_160, 160);

// The known-device parser's unit as the library reads it: only the MAC text, the model and the
// link are ours to touch; the spans between belong to the parser. The texts are read bounded by
// the span up to the next field, since nothing promises a terminator inside it.
struct KnownAttachUnit {
    std::uint8_t reserved_0[132];
    char mac[256];
    char model[132];
    KnownAttachUnit *next;  // null after the last unit
};

FW_ASSERT_OFFSET(KnownAttachUnit, mac, 132);
FW_ASSERT_OFFSET(KnownAttachUnit, model, 388);
FW_ASSERT_OFFSET(KnownAttachUnit, next, 520);

// The parser's list object: its second pointer-sized word is the first unit.
struct KnownAttachDevices {
    void *reserved_0;
    KnownAttachUnit *first;
};

FW_ASSERT_OFFSET(KnownAttachDevices, first, sizeof(void *));

// SOAP device lists are written into a buffer of this size, text and NUL.
inline constexpr std::size_t soap_device_list_size = 16384;
// The list of every device, as the identity synchronisation asks for it.
inline constexpr int soap_mode_all_devices = 2;

extern "C" {
// Access-control list. get_mac_status: 1 allowed, anything else blocked.
int load_ac_mac_list(void);
int save_ac_mac_list(void);
int get_mac_status(const unsigned char *mac);
int set_mac_status(const unsigned char *mac, int status);  // 1 allowed, 0 blocked
int set_mac_devName(const unsigned char *mac, const char *name);

// iQoS list.
int load_iqos_list(void);
int save_iqos_list(void);
IqosStatusEntry *get_iqos_status(const unsigned char *mac);
int set_iqos_status(const unsigned char *mac, IqosStatusEntry entry);

// Attached-device store.
int devId_UpdateAttachedDevice(AttachedDevUpdate *update);

// SOAP device list: "<n>;<12 hex digits>" entries joined by "@", into a zeroed buffer of
// soap_device_list_size bytes; the number of devices into *count.
int soap_getDeviceListByMode(int *count, char *list, int mode);

// Parser of the known-device text; takes a writable copy and never returns null.
KnownAttachDevices *StrToKnownAttachDevices(char *text);
void freeKnownAttachDevices(KnownAttachDevices *list);

// 0 when the texts are equal regardless of letter case.
int stricmp(const char *a, const char *b);
}
