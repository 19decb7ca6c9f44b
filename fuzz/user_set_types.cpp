// SPDX-License-Identifier: MIT
// The user-set type list of "devicetype_userset", as a user-defined add appends to it: whatever the
// stored list, the address text and the attached record's type field hold, the list only ever
// grows by exactly "<mac_text>;<type>@", once per address text, and stays below 13000 characters.
//
// Input: stored list, address text, attached type (32 bytes at most, copied raw), joined by NUL.
#include <cstring>
#include <string>

#include "fwshared.h"
#include "support/fuzz_support.h"
#include "common/heap.h"
#include "support/reference_mac.h"

namespace {

constexpr const char *key = "devicetype_userset";
constexpr std::size_t list_limit = 13000;

std::string storable(std::string text) {
    for (char &c : text)
        if (c == '@' || c == ';') c = '_';
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    fwfuzz::begin_run();
    static const bool segments = wynshm_init(0x11223344, sizeof(br_device_info_table)) == 0;
    fwfuzz::check(segments, "no attached-device segment");
    std::vector<std::string> in = fwfuzz::fields(data, size, 3);
    const std::string &stored = in[0], &mac_text = in[1];
    std::string attached_type = in[2].substr(0, 32);

    std::uint8_t mac[6] = {};
    bool valid = fwfuzz::reference_mac(mac_text, mac);
    auto attached = fw::zeroed_heap<br_device_info_table>();
    attached->count = 1;
    std::memcpy(attached->devices[0].mac, mac, 6);
    std::memcpy(attached->devices[0].type, attached_type.data(), attached_type.size());
    fwfuzz::check(
        shared_br_device_detect_write_device_info_table_to_shared_momory(attached.get()) == 0,
        "attached table not written");

    fwfuzz::nvram_clear();
    fwfuzz::nvram_set(key, stored);
    auto table = fw::zeroed_heap<br_known_device_table>();
    int result = shared_br_device_detect_add_user_defined_known_device_info(
        table.get(), mac_text.c_str(), "name", "", "");
    fwfuzz::check(result == (valid ? 1 : -1), "add result", mac_text.c_str());

    std::string expected = stored;
    std::string entry = mac_text + ";" + storable(attached_type.c_str()) + "@";
    if (valid && stored.size() < list_limit && stored.find(mac_text) == std::string::npos &&
        stored.size() + entry.size() < list_limit)
        expected += entry;
    std::string now = fwfuzz::nvram_value(key);
    fwfuzz::check(now == expected, "user-set type list",
                  now == stored ? "(unchanged)" : "(changed)");
    fwfuzz::check(fwfuzz::nvram_commits() == (now == stored ? 0 : 1), "commit count");
    return 0;
}
