// SPDX-License-Identifier: MIT
// Lookups over the vocabulary tables, for the legacy type of an identity node.
#include "dil/vocabulary.h"

#include <cstring>
#include <iterator>

#include "dil/debug.h"
#include "fwshared.h"

namespace fw::dil {

static_assert(sizeof(newSrcMapping[0][1]) == type_name_size);

int find_old_crvn_type_by_new(const char *new_category, char *old_type) {
    for (std::size_t row = 0; row < std::size(newSrcMapping); ++row) {
        if (std::strcmp(new_category, newSrcMapping[row][0]) != 0) continue;
        std::memcpy(old_type, newSrcMapping[row][1], type_name_size);
        DIL_LOG("%d: %s\n", static_cast<int>(row), old_type);
        return 0;
    }
    return -1;
}

void find_crvn_id_by_crvn_type(const char *old_type, int *type_id) {
    // oldSrcMapping row i is old type i + 1.
    for (std::size_t row = 0; row < std::size(oldSrcMapping); ++row) {
        if (std::strcmp(old_type, oldSrcMapping[row][0]) == 0) {
            *type_id = static_cast<int>(row) + 1;
            return;
        }
    }
    DIL_LOG("Cannot find the device type id of: %s\n", old_type);
}

}  // namespace fw::dil
