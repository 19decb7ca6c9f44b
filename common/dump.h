// SPDX-License-Identifier: MIT
// The frame that every table dump shares.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/console.h"
#include "common/table.h"
#include "common/text.h"

namespace fw {

// Writes `text` into `out` (room for text.size() + 1 bytes; `out` may be text's own buffer) as a
// dump shows it: every control character (bytes below 0x20, and DEL) becomes '?', so that a name
// from the LAN keeps its record on one line, in its own column, and sends nothing to the
// terminal. Bytes from 0x80 up (UTF-8 text) pass.
void show_text(std::string_view text, char *out);

// A text field as a dump shows it: bounded by its width, control characters shown as '?'. For
// "%s": fw::shown(record.name).text.
template <std::size_t N>
struct shown_field {
    char text[N + 1];
};

template <std::size_t N>
shown_field<N> shown(const char (&field)[N]) {
    shown_field<N> result;
    show_text(field_text(field), result.text);
    return result;
}

// Opens the dump (the caller's path, or the console), writes the separator, "<label>: <count>",
// one line per valid record through print_record(dump_file &, const Record &), the separator.
// A file that cannot be opened gets nothing. Always 0, the result of every dump.
template <typename Record, std::size_t Capacity, typename PrintRecord>
int dump_records(const char *path, const char *count_label, std::int32_t count,
                 const Record (&records)[Capacity], PrintRecord &&print_record) {
    dump_file out(path);
    if (!out) return 0;
    out.separator();
    out.print("%s: %d\n", count_label, count);
    std::size_t valid = valid_records(count, Capacity);
    for (std::size_t i = 0; i < valid; ++i) print_record(out, records[i]);
    out.separator();
    return 0;
}

}  // namespace fw
