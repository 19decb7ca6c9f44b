// SPDX-License-Identifier: MIT
// The older stores into the identity layer, for every device of the SOAP service's list.
#include <cstring>
#include <string_view>

#include "common/address.h"
#include "common/console.h"
#include "common/heap.h"
#include "common/text.h"
#include "dil/closed_stores.h"
#include "dil/identity_layer.h"
#include "dil/sync.h"
#include "fwshared.h"

namespace {

// An entry of the list: a decimal number (not used), ";" and the MAC as twelve hex digits.
bool parse_entry(std::string_view entry, std::uint8_t *mac) {
    std::size_t at = 0;
    if (at < entry.size() && (entry[at] == '-' || entry[at] == '+')) ++at;
    std::size_t digits = at;
    while (at < entry.size() && entry[at] >= '0' && entry[at] <= '9') ++at;
    if (at == digits || at >= entry.size() || entry[at] != ';') return false;
    entry.remove_prefix(at + 1);
    return fw::parse_mac_compact(entry, mac);
}

void sync_device(const std::uint8_t *mac) {
    char mac_text[fw::mac_text_size];
    fw::format_mac(mac, mac_text, fw::hex_case::upper);
    const char *state = get_mac_status(mac) == 1 ? "allow" : "block";
    dil_update_table_field(mac_text, dil_field_access_control, state, 5,
                           fw::dil::layer_write_origin);
    const IqosStatusEntry *entry = get_iqos_status(mac);
    if (entry && entry->name_by_user == 1) {
        // The list's name fills its 32 bytes without a terminator when it is that long.
        char name[sizeof entry->name + 1];
        fw::copy_field_to_text(name, sizeof name, fw::field_text(entry->name));
        libDal_dil_update_device_displayname(mac_text, name, 32);
    }
    fw::dil::apply_known_device_model(mac);
}

}  // namespace

extern "C" int libDAL_dil_loadNvram2DAL(void) {
    fw::console_line("%s %d!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!\n", __func__, __LINE__);
    load_ac_mac_list();
    load_iqos_list();
    auto list = fw::zeroed_bytes(soap_device_list_size);
    if (!list) return 0;
    int count = 0;
    soap_getDeviceListByMode(&count, list.get(), soap_mode_all_devices);
    fw::console_line("%s %d numDev: %d\n", __func__, __LINE__, count);
    // Read bounded by the count and by the text: a service that claims more devices than it
    // listed, or leaves no terminator, never leads past the buffer.
    std::string_view rest(list.get(), strnlen(list.get(), soap_device_list_size));
    for (int taken = 0; taken < count && !rest.empty(); ++taken) {
        std::size_t end = rest.find('@');
        std::string_view entry = rest;
        if (end == std::string_view::npos) {
            rest = {};
        } else {
            entry = std::string_view(rest.data(), end);
            rest.remove_prefix(end + 1);
        }
        std::uint8_t mac[fw::mac_length];
        if (parse_entry(entry, mac)) sync_device(mac);
    }
    return 0;
}
