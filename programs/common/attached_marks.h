// SPDX-License-Identifier: MIT
// What the detector notes in an attached-device record beyond the library's fields, for fwctl
// and other readers: a tag and flags at the start of the record's reserved bytes, which the
// library and every reader copy with the record and nothing else interprets.
#pragma once

#include <cstring>

#include "fwshared.h"

namespace attached_marks {

inline constexpr unsigned char tag[3] = {'d', 'd', 'm'};
inline constexpr std::size_t flags_at = sizeof tag;

enum flag : unsigned char {
    address_conflict = 1,  // another MAC answers for the record's address too
};

inline void set(br_device_info &record, unsigned char flags) {
    std::memcpy(record.reserved_336, tag, sizeof tag);
    record.reserved_336[flags_at] = flags;
}

// The record's flags; 0 for a record the detector did not mark.
inline unsigned char flags_of(const br_device_info &record) {
    return std::memcmp(record.reserved_336, tag, sizeof tag) == 0 ? record.reserved_336[flags_at]
                                                                  : 0;
}

}  // namespace attached_marks
