// SPDX-License-Identifier: MIT
// Building known-device records and images for the tests.
#pragma once

#include <cstring>
#include <string>

#include "fwshared.h"
#include "images.h"
#include "nvram/nvram.h"

namespace fwtest {

// Plain values for one record, in the order the tests' brace lists use: type stands before model.
// aux_flag is absent and is set through append's result.
struct known_record {
    int entry_no;
    std::string name;
    std::string mac;
    std::string type;
    std::string model;
    int valid;
    int iqos_dev_type_id;
    int iqos_priority;
};

// Copies a text into a field without caring for its terminator: tests set fields exactly.
template <std::size_t N>
void set_field(char (&field)[N], const std::string &text) {
    // Zeroing first clears the rest of the field, so images can be compared byte by byte. A text
    // of N characters or more fills the field with no terminator.
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), text.size() < N ? text.size() : N);
}

// The caller must keep count below the table's capacity. The returned reference points into the
// table and lives as long as it does.
inline br_known_device_info &append(br_known_device_table &table, const known_record &r) {
    br_known_device_info &record = table.records[table.count++];
    record.entry_no = r.entry_no;
    set_field(record.name, r.name);
    mac_bytes(r.mac.c_str(), record.mac);
    set_field(record.type, r.type);
    set_field(record.model, r.model);
    record.valid = r.valid;
    record.iqos_dev_type_id = r.iqos_dev_type_id;
    record.iqos_priority = r.iqos_priority;
    return record;
}

template <typename Table>
image<Table> copy_of(const Table &table) {
    image<Table> copy = make_image<Table>();
    std::memcpy(copy.get(), &table, sizeof(Table));
    return copy;
}

// Padding and unused records count too, not just the first count records.
template <typename Table>
bool same_bytes(const Table &a, const Table &b) {
    return std::memcmp(&a, &b, sizeof(Table)) == 0;
}

inline std::string nvram(const char *key) { return tolmNvramConfig_get(key); }

inline void create_known_device_segments() {
    wynshm_init(0x11223344, sizeof(br_device_info_table));
    // The two known-device segments have the same size and differ only by key.
    wynshm_init(0x11223345, sizeof(br_known_device_table));
    wynshm_init(0x11223346, sizeof(br_known_device_table));
}

}  // namespace fwtest
