// SPDX-License-Identifier: MIT
// Text in fixed-width fields.
//
// Records that cross processes hold text in fixed arrays. A field is written with the firmware's
// copy rule (at most n bytes copied, the rest padded with NUL, then one chosen byte forced to NUL
// so the field keeps fewer characters than its width) and read bounded by its width, because a
// field written by another program need not hold a terminator.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

namespace fw {

// Copies at most `copy_bytes` bytes of `src` into `field` (stopping at src's NUL and padding the
// rest of those bytes with NUL), then sets field[terminator_at] to NUL. A null src counts as "".
inline void copy_text_field(char *field, std::size_t copy_bytes, const char *src,
                            std::size_t terminator_at) {
    std::size_t length = src ? strnlen(src, copy_bytes) : 0;
    if (length) std::memcpy(field, src, length);
    std::memset(field + length, 0, copy_bytes - length);
    field[terminator_at] = '\0';
}

// Text of a field of `width` bytes, up to its NUL or the end of the field.
inline std::string_view field_text(const char *field, std::size_t width) {
    return {field, strnlen(field, width)};
}

template <std::size_t N>
inline std::string_view field_text(const char (&field)[N]) {
    return field_text(field, N);
}

// Copies a field into a NUL-terminated buffer of `size` bytes (size > 0), bounded by both.
inline void copy_field_to_text(char *out, std::size_t size, std::string_view text) {
    std::size_t length = text.size() < size - 1 ? text.size() : size - 1;
    if (length) std::memcpy(out, text.data(), length);
    out[length] = '\0';
}

}  // namespace fw

// printf arguments for a fixed field: "%.*s" with FW_FIELD(record.name) prints it bounded.
#define FW_FIELD(field) static_cast<int>(strnlen((field), sizeof(field))), (field)
