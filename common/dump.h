// SPDX-License-Identifier: MIT
// How a dump shows text, and where a dump goes.
#pragma once

#include <cstddef>
#include <string_view>

#include "common/console.h"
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

// Opens the dump (the caller's path, or the console when it is null) and hands it to
// write(FILE *), which prints the table through the renderer (common/render/record_dump.h). A
// file that cannot be opened gets nothing. Always 0, the result of every dump.
template <typename Write>
int dump_to(const char *path, Write &&write) {
    dump_file out(path);
    if (out) write(out.get());
    return 0;
}

}  // namespace fw
