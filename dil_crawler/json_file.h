// SPDX-License-Identifier: MIT
// JSON files of other components, read whole and bounded, then parsed with cJSON.
#pragma once

#include <cstddef>

#include "common/json.h"

namespace fw::dil_crawler {

enum class symlinks { follow, refuse };

// The parsed file, or none when it is not a regular file of at most max_bytes, cannot be read or
// does not parse. A refused link counts as unreadable. Why a file gave none is told on the debug
// line (common/debug_line.h).
[[nodiscard]] unique_json parse_json_file(const char *path, std::size_t max_bytes, symlinks links);

// The member's string (name matched without regard to case), or null when it is missing or no
// string.
const char *string_member(const cJSON *object, const char *name);

}  // namespace fw::dil_crawler
