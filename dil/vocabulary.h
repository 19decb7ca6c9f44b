// SPDX-License-Identifier: MIT
// Translations between the device-type vocabularies, over the exported tables.
#pragma once

#include <cstddef>

namespace fw::dil {

inline constexpr std::size_t type_name_size = 32;

// The old type that stands for a new category, written to old_type (32 bytes, NUL-padded): 0, or
// -1 with old_type untouched when the category has no row.
int find_old_crvn_type_by_new(const char *new_category, char *old_type);

// The id (1..41) of an old type name into *type_id; *type_id stays as it was, and a debug line
// says so, when the name has no id.
void find_crvn_id_by_crvn_type(const char *old_type, int *type_id);

}  // namespace fw::dil
