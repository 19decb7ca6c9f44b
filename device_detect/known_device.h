// SPDX-License-Identifier: MIT
// What the known-device units share: the record lookup, the copy rules of text into the record's
// fields, and the rule that keeps "@" and ";" out of the stored texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/address.h"
#include "common/render/widths.h"
#include "common/table.h"
#include "common/text.h"
#include "fwshared.h"
#include "shm/segments.h"

namespace fw::known_device {

inline constexpr std::size_t capacity = BR_KNOWN_DEVICE_INFO_MAX;

// NVRAM keys of the stored texts.
inline constexpr const char *known_devices_key = "Knowned_attach_devices";
inline constexpr const char *user_set_types_key = "devicetype_userset";

inline std::size_t valid_records(const br_known_device_table &table) {
    return fw::valid_records(table.count, capacity);
}

// Position of the first of the first `count` (clamped) records with this address, or `count` when
// there is none.
inline std::size_t find_slot_within(const br_known_device_table &table, std::size_t count,
                                    const std::uint8_t *mac) {
    for (std::size_t i = 0; i < count; ++i)
        if (mac_equal(table.records[i].mac, mac)) return i;
    return count;
}

// Position of the first valid record of an image with this address, or the first free slot (the
// clamped count) when there is none.
inline std::size_t find_slot(const br_known_device_table &image, const std::uint8_t *mac) {
    return find_slot_within(image, valid_records(image), mac);
}

// A new record needs the slot at `count`; a table of 256 (or a corrupt larger count) has none.
inline bool is_full(const br_known_device_table &table) {
    return table.count >= static_cast<std::int32_t>(capacity);
}

inline void set_name(br_known_device_info &record, const char *text) {
    widths::set_text<widths::device_name>(record.name, text);
}
inline void set_model(br_known_device_info &record, const char *text) {
    widths::set_text<widths::device_model>(record.model, text);
}
inline void set_type(br_known_device_info &record, const char *text) {
    widths::set_text<widths::device_type>(record.type, text);
}

// "@" and ";" separate records and fields in both stored texts and have no escape; inside a
// field they would shift every field after them, so they are stored as "_".
inline constexpr char separator_substitute = '_';

// `text` into `out` (NUL-terminated, at most size - 1 characters) with the separators replaced.
inline void copy_storable(char *out, std::size_t size, std::string_view text) {
    std::size_t length = text.size() < size - 1 ? text.size() : size - 1;
    for (std::size_t i = 0; i < length; ++i)
        out[i] = text[i] == '@' || text[i] == ';' ? separator_substitute : text[i];
    out[length] = '\0';
}

void report_user_defined_table_full(call_site site);

// Appends "<mac_text>;<attached type>@" to "devicetype_userset" when the device is attached and
// its address text is not in the list yet, and the list stays below its limit.
void remember_user_set_type(const char *mac_text, const std::uint8_t *mac, call_site site);

}  // namespace fw::known_device
