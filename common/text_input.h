// SPDX-License-Identifier: MIT
// Reading files and command output that other programs write: bounded line heads and checked
// numbers.
#pragma once

#include <cstdint>
#include <cstdio>

namespace fw {

// Reads the next line of `stream` into `buffer` as fgets does (at most size - 1 characters, the
// newline kept when it fits) and skips whatever of that line did not fit, so that the next call
// starts at a line's beginning: the tail of an over-long line is never taken for a line of its own.
// False at the end of the stream. `cut` (optional) tells whether the line was longer than the
// buffer holds with its newline (a last line without a newline that fits is not cut).
[[nodiscard]] bool read_line_head(std::FILE *stream, char *buffer, int size, bool *cut = nullptr);

// One signed decimal integer as scanf's %d reads it (blanks first, then an optional sign), but
// refusing values outside int32 instead of overflowing. On success `text` moves past it.
[[nodiscard]] bool parse_int32(const char *&text, std::int32_t &out);

}  // namespace fw
