// SPDX-License-Identifier: MIT
// The identity layer into the older stores: access-control list, iQoS list and attached-device
// store.
#include <cstring>
#include <string_view>

#include "common/address.h"
#include "common/text.h"
#include "dil/closed_stores.h"
#include "dil/sync.h"
#include "fwshared.h"

namespace {

// Text of a node's field, bounded by the field.
template <std::size_t N>
std::string_view text(const char (&field)[N]) {
    return fw::field_text(field);
}

// The user's name may fill its 64 bytes; the reserved bytes after it end it.
struct user_name {
    char text[65];
};

user_name user_name_of(const DevIdNode &node) {
    user_name name{};
    fw::copy_field_to_text(name.text, sizeof name.text, text(node.srcUsr.devNameByUser));
    return name;
}

// The user's name and type into an iQoS entry, each only when the user set it.
void set_user_choices(IqosStatusEntry &entry, const DevIdNode &node, const user_name &name) {
    if (name.text[0]) {
        entry.name_by_user = 1;
        // A 32-character name fills the field without a terminator, as the list keeps it.
        std::size_t length = strnlen(name.text, sizeof entry.name);
        std::memcpy(entry.name, name.text, length);
        std::memset(entry.name + length, 0, sizeof entry.name - length);
    }
    if (node.srcUsr.devTypeIndex >= 0) {
        entry.type_by_user = 1;
        entry.type_id = node.srcLegacy.devTypeIndexQos;
    }
}

void sync_iqos_entry(const std::uint8_t *mac, const DevIdNode &node, const user_name &name) {
    if (IqosStatusEntry *held = get_iqos_status(mac)) {
        set_user_choices(*held, node, name);
        return;
    }
    // Every device of the layer gets an entry, also one the user set nothing for.
    IqosStatusEntry entry{};
    std::memcpy(entry.mac, mac, fw::mac_length);
    set_user_choices(entry, node, name);
    set_iqos_status(mac, entry);
}

void sync_attached_device(const DevIdNode &node, const user_name &name) {
    AttachedDevUpdate update{};
    fw::copy_field_to_text(update.name, sizeof update.name, name.text);
    fw::copy_field_to_text(update.mac, sizeof update.mac, text(node.srcBasic.devMacAddr));
    fw::copy_field_to_text(update.type, sizeof update.type, text(node.srcUsr.devTypeName));
    fw::copy_field_to_text(update.model, sizeof update.model, text(node.srcUsr.devModelByUser));
    devId_UpdateAttachedDevice(&update);
}

void sync_device(const DevIdNode &node) {
    char mac_text[fw::mac_text_size];
    fw::copy_field_to_text(mac_text, sizeof mac_text, text(node.srcBasic.devMacAddr));
    std::uint8_t mac[fw::mac_length] = {};
    fw::scan_mac(mac_text, mac);
    set_mac_status(mac, text(node.srcBasic.devAccessCtrl) == "allow" ? 1 : 0);
    user_name name = user_name_of(node);
    if (name.text[0]) set_mac_devName(mac, name.text);
    sync_iqos_entry(mac, node, name);
    sync_attached_device(node, name);
}

}  // namespace

extern "C" int libDAL_dil_loadDAL2Nvram(void) {
    load_ac_mac_list();
    load_iqos_list();
    DevIdNode *head = nullptr;
    libDAL_dil_readDevIdTable(&head);
    for (const DevIdNode *node = head; node; node = node->next) sync_device(*node);
    libDAL_dil_removeDevIdTable(&head);
    save_ac_mac_list();
    save_iqos_list();
    return 0;
}
