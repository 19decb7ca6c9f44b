// SPDX-License-Identifier: MIT
// The firmware's access-control list over the stand-in's file.
//
// The list lives in the calling process between load and save, as the firmware's does; the
// persistent store "/var/lib/dil_stores/access_control" holds one line per device:
// "AA:BB:CC:DD:EE:FF", a tab, the state (1 allowed, 0 blocked), a tab and the name (escaped).
// A device the list does not hold is allowed.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common.h"

#pragma GCC visibility push(default)
#include "dil/closed_stores.h"
#pragma GCC visibility pop

namespace {

struct device {
    std::uint8_t mac[6];
    int status;
    std::string name;
};

std::vector<device> devices;

device *find(const unsigned char *mac) {
    for (device &d : devices)
        if (std::memcmp(d.mac, mac, 6) == 0) return &d;
    return nullptr;
}

device &find_or_add(const unsigned char *mac) {
    if (device *d = find(mac)) return *d;
    device added{};
    std::memcpy(added.mac, mac, 6);
    added.status = 1;
    devices.push_back(added);
    return devices.back();
}

std::string mac_of(const unsigned char *mac) {
    return mac ? dil_stores::mac_text(mac) : std::string("(null)");
}

}  // namespace

extern "C" {

int load_ac_mac_list(void) {
    dil_stores::journal({"load_ac_mac_list"});
    devices.clear();
    std::string content;
    {
        dil_stores::store_lock lock;
        dil_stores::read_file(dil_stores::access_control_path, content);
    }
    size_t position = 0;
    while (position < content.size()) {
        size_t end = content.find('\n', position);
        if (end == std::string::npos) end = content.size();
        std::vector<std::string> fields =
            dil_stores::fields_of(std::string_view(content).substr(position, end - position));
        position = end + 1;
        device d{};
        if (fields.size() < 3 || !dil_stores::parse_mac(fields[0], d.mac)) continue;
        d.status = std::atoi(fields[1].c_str());
        d.name = fields[2];
        devices.push_back(d);
    }
    return 0;
}

int save_ac_mac_list(void) {
    dil_stores::journal({"save_ac_mac_list"});
    std::string content;
    for (const device &d : devices)
        content += dil_stores::mac_text(d.mac) + "\t" + std::to_string(d.status) + "\t" +
                   dil_stores::escaped(d.name) + "\n";
    return dil_stores::replace_file(dil_stores::access_control_path, content) ? 0 : -1;
}

int get_mac_status(const unsigned char *mac) {
    dil_stores::journal({"get_mac_status", mac_of(mac)});
    if (!mac) return -1;
    const device *d = find(mac);
    return d ? d->status : 1;
}

int set_mac_status(const unsigned char *mac, int status) {
    dil_stores::journal({"set_mac_status", mac_of(mac), std::to_string(status)});
    if (!mac) return -1;
    find_or_add(mac).status = status;
    return 0;
}

int set_mac_devName(const unsigned char *mac, const char *name) {
    dil_stores::journal({"set_mac_devName", mac_of(mac), dil_stores::bounded(name, 256)});
    if (!mac || !name) return -1;
    find_or_add(mac).name = dil_stores::bounded(name, 256);
    return 0;
}

}  // extern "C"
