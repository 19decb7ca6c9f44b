// SPDX-License-Identifier: MIT
// The SOAP service's device list, any count and any bytes (also a buffer it leaves without a
// terminator), and a known-device parser whose unit texts fill their spans: the synchronisation
// into the identity layer visits exactly the listed devices of well-formed entries, in order, and
// hands the layer only terminated texts.
//
// Input: device count, list text, the parser unit's MAC text and model (raw), joined by NUL.
// This program answers the closed stores and the identity layer itself (below).
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dil/closed_stores.h"
#include "dil/identity_layer.h"
#include "fwshared.h"
#include "support/fuzz_support.h"

namespace {

struct answers {
    std::string count, list, unit_mac, unit_model;
    std::vector<std::string> visited;  // the MACs asked about, in order
};
answers given;

// What a well-formed list says: "[sign]digits;12 hex digits" entries joined by "@", the first
// `count` of them, within the buffer's first NUL (or its end).
std::vector<std::string> expected_devices() {
    std::vector<std::string> devices;
    std::string text = given.list.substr(0, soap_device_list_size);
    text = text.substr(0, std::strlen(text.c_str()));
    int count = std::atoi(given.count.c_str());
    std::size_t at = 0;
    for (int taken = 0; taken < count && at < text.size(); ++taken) {
        std::size_t end = text.find('@', at);
        std::string entry =
            text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? text.size() : end + 1;
        std::size_t semicolon = entry.find(';');
        if (semicolon == std::string::npos || entry.size() - semicolon - 1 != 12) continue;
        std::string number = entry.substr(0, semicolon), hex = entry.substr(semicolon + 1);
        if (!number.empty() && (number[0] == '+' || number[0] == '-')) number.erase(0, 1);
        if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos ||
            hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
            continue;
        for (char &c : hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        devices.push_back(hex);
    }
    return devices;
}

std::string compact(const unsigned char *mac) {
    char text[13];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X%02X%02X", mac[0], mac[1], mac[2], mac[3],
                  mac[4], mac[5]);
    return text;
}

void check_text(const char *text, int width) {
    fwfuzz::check(text != nullptr && width > 0 &&
                      std::memchr(text, '\0', static_cast<std::size_t>(width) + 1),
                  "text handed to the identity layer not terminated");
}

IqosStatusEntry iqos_entry;  // a user-set name of 32 characters: no terminator in the entry

}  // namespace

extern "C" {

int load_ac_mac_list(void) { return 0; }
int load_iqos_list(void) { return 0; }
int get_mac_status(const unsigned char *mac) {
    given.visited.push_back(compact(mac));
    return given.visited.size() % 2 ? 1 : 0;
}
IqosStatusEntry *get_iqos_status(const unsigned char *mac) {
    std::memset(&iqos_entry, 0, sizeof iqos_entry);
    std::memcpy(iqos_entry.mac, mac, 6);
    iqos_entry.name_by_user = 1;
    std::memset(iqos_entry.name, 'N', sizeof iqos_entry.name);
    std::memset(iqos_entry.reserved_56, 'R', sizeof iqos_entry.reserved_56);
    return &iqos_entry;
}

int soap_getDeviceListByMode(int *count, char *list, int mode) {
    fwfuzz::check(mode == 2, "list asked for in another mode");
    *count = std::atoi(given.count.c_str());
    std::size_t length = std::min(given.list.size(), soap_device_list_size);
    std::memcpy(list, given.list.data(), length);  // the buffer came zeroed
    return 0;
}

// One unit whose texts fill their spans: no NUL until the next field.
KnownAttachDevices *StrToKnownAttachDevices(char *text) {
    auto *list = static_cast<KnownAttachDevices *>(std::calloc(1, sizeof(KnownAttachDevices)));
    auto *unit = static_cast<KnownAttachUnit *>(std::malloc(sizeof(KnownAttachUnit)));
    std::memset(unit, 'U', sizeof *unit);
    std::memcpy(unit->mac, given.unit_mac.data(),
                std::min(given.unit_mac.size(), sizeof unit->mac));
    std::memcpy(unit->model, given.unit_model.data(),
                std::min(given.unit_model.size(), sizeof unit->model));
    unit->next = nullptr;
    list->first = unit;
    (void)text;
    return list;
}
void freeKnownAttachDevices(KnownAttachDevices *list) {
    std::free(list->first);
    std::free(list);
}

// The identity layer: holds every device with a full-width user name, takes every update.
int get_device_info_by_mac(DilDeviceRecord *record, const char *mac) {
    check_text(mac, 17);
    std::memset(record, 'Y', sizeof *record);
    return 0;
}
int dil_update_table_field(const char *mac, int field, const char *value, int length, int origin) {
    check_text(mac, 17);
    check_text(value, length);
    return 0;
}
int update_device_displayname(const char *mac, const char *name, int width, int origin) {
    check_text(mac, 17);
    check_text(name, width);
    return 0;
}
int update_device_displaymodel(const char *mac, const char *model, int width, int origin) {
    check_text(mac, 17);
    check_text(model, width);
    return 0;
}

}  // extern "C"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    fwfuzz::begin_run();
    static const bool quiet = std::freopen("/dev/null", "w", stdout) != nullptr;
    (void)quiet;
    std::vector<std::string> in = fwfuzz::fields(data, size, 4);
    given = answers{in[0], in[1], in[2], in[3], {}};
    fwfuzz::nvram_clear();
    fwfuzz::check(libDAL_dil_loadNvram2DAL() == 0, "result");
    std::vector<std::string> expected = expected_devices();
    fwfuzz::check(given.visited == expected, "devices visited differ from the list");
    return 0;
}
