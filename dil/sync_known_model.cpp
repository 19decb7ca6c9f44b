// SPDX-License-Identifier: MIT
// A device's model from the known-device text in NVRAM into the identity layer.
#include <cstdio>
#include <cstring>
#include <string_view>

#include "common/address.h"
#include "common/heap.h"
#include "common/text.h"
#include "dil/closed_stores.h"
#include "dil/sync.h"
#include "fwshared.h"
#include "nvram/nvram.h"

namespace {

// The parser's copy of the NVRAM value: 256 KiB with its NUL.
constexpr std::size_t known_text_size = 256 * 1024;

// A unit's text is bounded by the span up to its next field, since nothing promises a NUL in it.
template <std::size_t N>
struct unit_text {
    explicit unit_text(const char (&field)[N]) {
        fw::copy_field_to_text(text, N + 1, fw::field_text(field));
    }
    char text[N + 1];
};

// Releases the parser's list in every case.
struct known_list {
    explicit known_list(KnownAttachDevices *list) : list_(list) {}
    ~known_list() {
        if (list_) freeKnownAttachDevices(list_);
    }
    known_list(const known_list &) = delete;
    known_list &operator=(const known_list &) = delete;
    KnownAttachUnit *first() const { return list_ ? list_->first : nullptr; }

private:
    KnownAttachDevices *list_;
};

}  // namespace

namespace fw::dil {

int apply_known_device_model(const std::uint8_t *mac) {
    char mac_text[fw::mac_text_size];
    fw::format_mac(mac, mac_text, fw::hex_case::upper);
    auto copy = fw::zeroed_bytes(known_text_size);
    if (!copy) return 0;
    fw::copy_field_to_text(copy.get(), known_text_size,
                           tolmNvramConfig_get("Knowned_attach_devices"));
    known_list list(StrToKnownAttachDevices(copy.get()));
    const KnownAttachUnit *found = nullptr;
    for (const KnownAttachUnit *unit = list.first(); unit && !found; unit = unit->next) {
        unit_text unit_mac(unit->mac);
        std::printf("pKADUnitNext->mac: %s, mac_str: %s\n", unit_mac.text, mac_text);
        if (stricmp(unit_mac.text, mac_text) == 0) found = unit;
    }
    if (found) {
        unit_text model(found->model);
        std::printf("pKADUnitNext->model: %s\n", model.text);
        if (model.text[0]) {
            char cut[33] = {};
            fw::copy_field_to_text(cut, sizeof cut, model.text);
            libDal_dil_update_device_displaymodel(mac_text, cut, 32);
        }
    }
    return 0;
}

}  // namespace fw::dil
