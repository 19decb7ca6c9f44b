// SPDX-License-Identifier: MIT
// The identity-layer stand-in's table: up to 256 devices in one file that every process of the
// sandbox maps, each held as the layer's record with what the layer was last told about it.
//
// File "/tmp/dil/table" (RAM, like the layer's own table): a fixed image, struct table below,
// created zero-filled on first use. Every access maps it under flock of the file itself (shared
// to read, exclusive to change), so a reader always sees whole updates. The update calls the
// layer receives are appended to "/tmp/dil/calls", one line each, so tests can see what was given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dil/identity_layer.h"

namespace dil_store {

inline constexpr const char *table_dir = "/tmp/dil";
inline constexpr const char *table_path = "/tmp/dil/table";
inline constexpr const char *calls_path = "/tmp/dil/calls";

// What the layer holds of one device.
struct entry {
    DilDeviceRecord record;
    ConnectedDevRecord connection;  // the last connection data given, zero until then
    DevSignatureRecord signature;   // the last signature data given, zero until then
};

struct table {
    char magic[8];
    std::uint32_t used[dil_table_bitmap_words];  // bit b of word w: entry 32w+b is a device
    entry entries[dil_table_entries];
};

bool in_use(const table &t, int index);
void set_in_use(table &t, int index, bool used);
// The entry holding this MAC (any letter case), or -1 (also for text that is no MAC).
int find(const table &t, std::string_view mac);

// Runs the function on the mapped table under its lock; false when the table cannot be reached.
bool view(const std::function<void(const table &)> &look);
bool edit(const std::function<void(table &)> &change);

// A text of one of the records, by name: the record's member name.
struct text_field {
    std::string_view name;
    std::size_t offset;
    std::size_t width;
};
std::span<const text_field> record_fields();      // DilDeviceRecord
std::span<const text_field> connection_fields();  // ConnectedDevRecord
std::span<const text_field> signature_fields();   // DevSignatureRecord
const text_field *find_field(std::span<const text_field> fields, std::string_view name);

// A text of a record: bounded by its width; written NUL-padded, cut to the width.
std::string_view text(const void *record, const text_field &field);
void set_text(void *record, const text_field &field, std::string_view value);

// MAC text of either case into six bytes, and the layer's way of writing it (upper case).
bool parse_mac(std::string_view text, std::uint8_t *mac);
std::string mac_text(const std::uint8_t *mac);

// A record from record-field names and values ("mac_text", "user_name", ...). An unknown name is
// a mistake of the caller's: it aborts with a message.
DilDeviceRecord make_record(
    std::initializer_list<std::pair<std::string_view, std::string_view>> fields);

// Seeding. Adds a device at index (-1: the first free one) and returns its index; -1 when the
// record's MAC text is no MAC or is held already, the index is taken or out of range, or the
// table is full.
int add_device(const DilDeviceRecord &record, int index = -1);
bool remove_device(std::string_view mac);
// Empties the table and the call log.
bool clear();
std::optional<entry> device(std::string_view mac);

// The call log: one line per update call, the function's name and its arguments joined by tabs,
// each text bounded as the layer reads it and escaped (\\, \t, \n and other control bytes as
// \xNN).
void log_call(std::initializer_list<std::string_view> fields);
std::vector<std::string> calls();

}  // namespace dil_store
