// SPDX-License-Identifier: MIT
// The user-set type list of "devicetype_userset": "<mac_text>;<type>@" per address text, only
// ever appended to. Other firmware programs read it; this library never reads the types back.

#include <cstring>

#include "common/heap.h"
#include "device_detect/known_device.h"
#include "nvram/nvram.h"

namespace {

using namespace fw::known_device;

// The whole value stays below this many characters.
constexpr std::size_t list_limit = 13000;

// The type of the first attached record with this address, copied storable into `type`; false
// when the device is not attached or the attached table cannot be read.
bool attached_type(const std::uint8_t *mac, char (&type)[sizeof br_device_info::type + 1],
                   fw::call_site site) {
    auto attached = fw::zeroed_heap<br_device_info_table>();
    if (!attached ||
        fw::shm::whole_table_read(fw::shm::attached_devices, attached.get(), site) != 0)
        return false;
    std::size_t count = fw::valid_records(*attached);
    for (std::size_t i = 0; i < count; ++i) {
        const br_device_info &device = attached->devices[i];
        if (!fw::mac_equal(device.mac, mac)) continue;
        copy_storable(type, sizeof type, fw::field_text(device.type));
        return true;
    }
    return false;
}

}  // namespace

namespace fw::known_device {

void remember_user_set_type(const char *mac_text, const std::uint8_t *mac, call_site site) {
    // Copied: the attached-table read comes between the get and the set.
    auto list = zeroed_bytes(list_limit);
    if (!list) return;
    const char *stored = tolmNvramConfig_get(user_set_types_key);
    std::size_t stored_length = strnlen(stored, list_limit);
    if (stored_length == list_limit) return;  // already at the limit: nothing can be added
    std::memcpy(list.get(), stored, stored_length);
    if (std::strstr(list.get(), mac_text)) return;

    char type[sizeof br_device_info::type + 1];
    if (!attached_type(mac, type, site)) return;
    std::size_t mac_length = std::strlen(mac_text), type_length = std::strlen(type);
    std::size_t length = stored_length + mac_length + 1 + type_length + 1;
    if (length >= list_limit) return;
    char *end = list.get() + stored_length;
    std::memcpy(end, mac_text, mac_length);
    end[mac_length] = ';';
    std::memcpy(end + mac_length + 1, type, type_length);
    end[mac_length + 1 + type_length] = '@';
    tolmNvramConfig_set(user_set_types_key, list.get());
    tolmNvramConfig_save();
}

}  // namespace fw::known_device
