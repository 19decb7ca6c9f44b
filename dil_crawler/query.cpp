// SPDX-License-Identifier: MIT
// The query: what to show for one device, from a crawled table.

#include <cstring>
#include <string_view>

#include "common/table.h"
#include "common/text.h"
#include "fwshared.h"

namespace {

constexpr std::size_t output_size = sizeof(dil_crawler_entry::DeviceMac);

// The user's own value when set, otherwise the first non-empty fallback (or "").
struct preference {
    std::string_view value;
    bool custom;
};

preference prefer(std::string_view custom, std::string_view fallback,
                  std::string_view last_resort = "") {
    if (!custom.empty()) return {custom, true};
    return {fallback.empty() ? last_resort : fallback, false};
}

void write_output(const preference &chosen, char *text, char *is_custom) {
    if (text) fw::copy_field_to_text(text, output_size, chosen.value);
    if (is_custom) std::strcpy(is_custom, chosen.custom ? "true" : "false");
}

bool mac_begins_with(const dil_crawler_entry &entry, std::string_view prefix) {
    // Compared by hand: string_view's own prefix test pulls in libstdc++'s range check.
    std::string_view address = fw::field_text(entry.DeviceMac);
    return prefix.size() <= address.size() &&
           std::memcmp(address.data(), prefix.data(), prefix.size()) == 0;
}

}  // namespace

extern "C" {

void shared_dil_get_crawler_result_to_struct(const dil_crawler_table *table, const char *mac,
                                             char *name, char *name_is_custom, char *model,
                                             char *model_is_custom, char *type,
                                             char *type_is_custom) {
    if (!table || !mac) return;
    std::size_t count = fw::valid_records(*table);
    // Every match overwrites the one before: the last record in listing order decides.
    for (std::size_t i = 0; i < count; ++i) {
        const dil_crawler_entry &entry = table->devices[i];
        if (!mac_begins_with(entry, mac)) continue;
        write_output(
            prefer(fw::field_text(entry.DisplayNameCustom), fw::field_text(entry.DisplayNameDPI),
                   fw::field_text(entry.DisplayNameCorvane)),
            name, name_is_custom);
        write_output(
            prefer(fw::field_text(entry.DisplayModelCustom), fw::field_text(entry.DeviceModel)),
            model, model_is_custom);
        write_output(
            prefer(fw::field_text(entry.DeviceTypeCustom), fw::field_text(entry.DeviceTypeCorvane)),
            type, type_is_custom);
    }
}

}  // extern "C"
