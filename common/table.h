// SPDX-License-Identifier: MIT
// Walking the records of a table image.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fw {

// The number of records to walk: `count` clamped to 0..capacity, so that a corrupt image never
// leads outside its records.
inline std::size_t valid_records(std::int32_t count, std::size_t capacity) {
    if (count <= 0) return 0;
    return static_cast<std::size_t>(count) < capacity ? static_cast<std::size_t>(count) : capacity;
}

template <typename Table>
inline std::size_t valid_records(const Table &table) {
    return valid_records(table.count, sizeof(table.devices) / sizeof(table.devices[0]));
}

}  // namespace fw
