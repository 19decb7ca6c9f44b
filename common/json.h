// SPDX-License-Identifier: MIT
// Owners of cJSON trees and of the text cJSON prints (see common/handle.h).
#pragma once

#include <cjson/cJSON.h>

#include "common/handle.h"

namespace fw {

// A parsed or built tree, deleted whole.
using unique_json = unique_handle<released_by<cJSON, cJSON_Delete>>;
// The text of a printed tree: it comes from cJSON's allocator and goes back to it.
using unique_json_text = unique_handle<released_by<char, cJSON_free>>;

}  // namespace fw
