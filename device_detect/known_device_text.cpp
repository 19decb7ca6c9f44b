// SPDX-License-Identifier: MIT
// The known-device text of "Knowned_attach_devices": its reader and its writer.
//
// "<count>@<entry_no>;<name>;<MAC>;<type>;<model>;<valid>;<iqos_dev_type_id>;<iqos_priority>@..."
// The firmware's own parser of this text reads it too, so the writer keeps the leading count equal
// to the number of records it actually wrote.

#include <climits>
#include <cstdio>
#include <cstring>

#include "common/heap.h"
#include "device_detect/known_device.h"
#include "nvram/nvram.h"

namespace {

using namespace fw::known_device;

// Both the reader's copy and the writer's text stay within this, the reader's limit.
constexpr std::size_t text_limit = 32767;
constexpr std::size_t working_buffer_size = text_limit + 1;

constexpr std::size_t field_count = 8;

// ---- reading

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The decimal number at the start of a field: blanks skipped, an optional sign, digits up to the
// first other character; 0 when there are none. Saturates instead of overflowing.
std::int32_t field_number(const char *field) {
    while (is_blank(*field)) ++field;
    bool negative = *field == '-';
    if (*field == '-' || *field == '+') ++field;
    long long value = 0;
    for (; *field >= '0' && *field <= '9'; ++field) {
        value = value * 10 + (*field - '0');
        if (value > static_cast<long long>(INT_MAX) + 1)
            value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative) return static_cast<std::int32_t>(-value);
    return static_cast<std::int32_t>(value > INT_MAX ? INT_MAX : value);
}

// The next piece between "@" separators, terminated in place; runs of "@" count as one and empty
// pieces are skipped. Null at the end of the text. The cursor is the caller's: no hidden state.
char *next_piece(char *&cursor) {
    while (*cursor == '@') ++cursor;
    if (*cursor == '\0') return nullptr;
    char *piece = cursor;
    while (*cursor != '\0' && *cursor != '@') ++cursor;
    if (*cursor == '@') *cursor++ = '\0';
    return piece;
}

// Splits a piece at every ";" in place; empty fields keep their position, fields beyond the
// eighth are dropped. Returns how many fields there are.
std::size_t split_fields(char *piece, char *(&fields)[field_count]) {
    std::size_t count = 0;
    for (char *field = piece;;) {
        char *separator = std::strchr(field, ';');
        if (separator) *separator = '\0';
        fields[count++] = field;
        if (!separator || count == field_count) return count;
        field = separator + 1;
    }
}

// Fills a zeroed record from the fields of one piece; missing fields leave zeros.
void fill_record(br_known_device_info &record, char *piece) {
    char *fields[field_count] = {};
    std::size_t count = split_fields(piece, fields);
    if (count > 0) record.entry_no = field_number(fields[0]);
    if (count > 1) set_name(record, fields[1]);
    if (count > 2) fw::scan_mac(fields[2], record.mac);  // octets not given stay 0
    if (count > 3) set_type(record, fields[3]);
    if (count > 4) set_model(record, fields[4]);
    if (count > 5) record.valid = field_number(fields[5]);
    if (count > 6) record.iqos_dev_type_id = field_number(fields[6]);
    if (count > 7) record.iqos_priority = field_number(fields[7]);
}

void read_records(br_known_device_table &table, char *text) {
    char *cursor = text;
    if (!next_piece(cursor)) return;  // the stored count: the records are counted here
    while (table.count < static_cast<std::int32_t>(capacity)) {
        char *piece = next_piece(cursor);
        if (!piece) return;
        br_known_device_info &record = table.records[table.count];
        fill_record(record, piece);
        if (record.valid != 0)
            ++table.count;
        else
            std::memset(&record, 0, sizeof record);
    }
}

// ---- writing

// Longest record: "@" and three numbers of 11 characters, a name of 36, a MAC of 17, type and
// model of 32, seven separators.
constexpr std::size_t record_text_size = 192;

// One record's text into `out` (record_text_size bytes); its length.
std::size_t record_text(const br_known_device_info &record, char *out) {
    char name[sizeof record.name + 1], type[sizeof record.type + 1], model[sizeof record.model + 1];
    copy_storable(name, sizeof name, fw::field_text(record.name));
    copy_storable(type, sizeof type, fw::field_text(record.type));
    copy_storable(model, sizeof model, fw::field_text(record.model));
    const std::uint8_t *mac = record.mac;
    int length =
        std::snprintf(out, record_text_size, "@%d;%s;%02X:%02X:%02X:%02X:%02X:%02X;%s;%s;%d;%d;%d",
                      record.entry_no, name, mac[0], mac[1], mac[2], mac[3], mac[4], mac[5], type,
                      model, record.valid, record.iqos_dev_type_id, record.iqos_priority);
    return static_cast<std::size_t>(length);
}

std::size_t decimal_digits(std::size_t value) {
    std::size_t digits = 1;
    for (; value >= 10; value /= 10) ++digits;
    return digits;
}

// Room for the longest count ("256") in front of the records.
constexpr std::size_t count_room = 3;
static_assert(capacity < 1000);
// The writer formats each record once, in place after that room, and needs a whole record's room
// beyond the limit for the record that turns out not to fit.
constexpr std::size_t writer_buffer_size = count_room + text_limit + record_text_size;

// The leading records that fit in the limit together with their count in front: formatted once
// each, then moved up against the count once it is known.
void write_records(const br_known_device_table &table, char *text) {
    std::size_t records = valid_records(table), written = 0, length = 0;
    char *body = text + count_room;
    for (; written < records; ++written) {
        std::size_t record_length = record_text(table.records[written], body + length);
        if (decimal_digits(written + 1) + length + record_length > text_limit) break;
        length += record_length;
    }
    char count[count_room + 1];
    std::size_t count_length =
        static_cast<std::size_t>(std::snprintf(count, sizeof count, "%zu", written));
    std::memmove(text + count_length, body, length);
    std::memcpy(text, count, count_length);
    text[count_length + length] = '\0';
}

}  // namespace

extern "C" {

int shared_br_device_detect_read_known_device_info_from_nvram(br_known_device_table *table) {
    if (!table) return -1;
    fw::heap_ptr<char> text = fw::zeroed_bytes(working_buffer_size);
    if (!text) return -1;
    std::memset(table, 0, sizeof *table);
    std::strncpy(text.get(), tolmNvramConfig_get(known_devices_key), text_limit);
    read_records(*table, text.get());
    return 0;
}

int shared_br_device_detect_write_known_device_info_to_nvram(const br_known_device_table *table) {
    if (!table) return -1;
    fw::heap_ptr<char> text = fw::zeroed_bytes(writer_buffer_size);
    if (!text) return -1;
    write_records(*table, text.get());
    tolmNvramConfig_set(known_devices_key, text.get());
    tolmNvramConfig_save();
    return 0;
}

}  // extern "C"
