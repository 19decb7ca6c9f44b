// SPDX-License-Identifier: MIT
// The firmware's iQoS list over the stand-in's file.
//
// The list lives in the calling process between load and save, as the firmware's does; the
// persistent store "/var/lib/dil_stores/iqos_list" holds the entries back to back, each the
// 60-byte IqosStatusEntry as it was added or changed in place.
#include <cstring>
#include <deque>
#include <string>

#include "common.h"

#pragma GCC visibility push(default)
#include "dil/closed_stores.h"
#pragma GCC visibility pop

namespace {

// A deque keeps the entries where they are when others are added: callers hold pointers to them.
std::deque<IqosStatusEntry> entries;

std::string mac_of(const unsigned char *mac) {
    return mac ? dil_stores::mac_text(mac) : std::string("(null)");
}

}  // namespace

extern "C" {

int load_iqos_list(void) {
    dil_stores::journal({"load_iqos_list"});
    entries.clear();
    std::string content;
    {
        dil_stores::store_lock lock;
        dil_stores::read_file(dil_stores::iqos_list_path, content);
    }
    for (size_t at = 0; at + sizeof(IqosStatusEntry) <= content.size();
         at += sizeof(IqosStatusEntry)) {
        IqosStatusEntry entry;
        std::memcpy(&entry, content.data() + at, sizeof entry);
        entries.push_back(entry);
    }
    return 0;
}

int save_iqos_list(void) {
    dil_stores::journal({"save_iqos_list"});
    std::string content;
    for (const IqosStatusEntry &entry : entries)
        content.append(reinterpret_cast<const char *>(&entry), sizeof entry);
    return dil_stores::replace_file(dil_stores::iqos_list_path, content) ? 0 : -1;
}

IqosStatusEntry *get_iqos_status(const unsigned char *mac) {
    dil_stores::journal({"get_iqos_status", mac_of(mac)});
    if (!mac) return nullptr;
    for (IqosStatusEntry &entry : entries)
        if (std::memcmp(entry.mac, mac, 6) == 0) return &entry;
    return nullptr;
}

int set_iqos_status(const unsigned char *mac, IqosStatusEntry entry) {
    dil_stores::journal({"set_iqos_status", mac_of(mac), dil_stores::mac_text(entry.mac),
                         std::to_string(entry.type_id), std::to_string(entry.type_by_user),
                         std::to_string(entry.name_by_user),
                         dil_stores::bounded(entry.name, sizeof entry.name)});
    if (!mac) return -1;
    for (IqosStatusEntry &held : entries)
        if (std::memcmp(held.mac, mac, 6) == 0) {
            held = entry;
            return 0;
        }
    entries.push_back(entry);
    return 0;
}

}  // extern "C"
