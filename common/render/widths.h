// SPDX-License-Identifier: MIT
// How many characters each text field of the records keeps, and the one copy that applies it.
// The library, the detector and fwctl write and describe the fields through these names only.
#pragma once

#include <cstddef>

#include "common/text.h"

namespace fw::widths {

// The firmware's copy rule for one field (common/text.h): `copy_bytes` of the text copied, the
// rest of them padded with NUL, then the byte at `terminator_at` forced to NUL. The field keeps
// at most `terminator_at` characters.
struct text_rule {
    std::size_t copy_bytes;
    std::size_t terminator_at;
    constexpr std::size_t keeps() const { return terminator_at; }
};

// Names of devices (attached, known, candidates): 32 characters in a field of 36.
inline constexpr text_rule device_name{32, 32};
// Types and models: 31 characters in a field of 32.
inline constexpr text_rule device_type{32, 31};
inline constexpr text_rule device_model{32, 31};

// A satellite's connection type into the caller's buffer of 32 bytes: 31 characters.
inline constexpr text_rule connection_type{32, 31};

// A field copied whole but for its last byte (interfaces, user agents, connections).
template <std::size_t N>
inline constexpr text_rule whole_field{N, N - 1};

// Copies `text` (null counts as "") into `field` by `rule`, which must fit the field.
template <text_rule Rule, std::size_t N>
inline void set_text(char (&field)[N], const char *text) {
    static_assert(Rule.copy_bytes <= N && Rule.terminator_at < N, "the rule does not fit the field");
    copy_text_field(field, Rule.copy_bytes, text, Rule.terminator_at);
}

// The same into a field given by its first byte and its size.
template <text_rule Rule>
inline void set_text(char *field, std::size_t size, const char *text) {
    if (Rule.copy_bytes <= size && Rule.terminator_at < size)
        copy_text_field(field, Rule.copy_bytes, text, Rule.terminator_at);
}

}  // namespace fw::widths
