// SPDX-License-Identifier: MIT
// Filling identity nodes from the layer.
#pragma once

#include "fwshared.h"

namespace fw::dil {

// Fills every sourced field of node from the layer's entry at index (what the layer gives for an
// index it does not hold is the layer's matter). Reserved spans, the Usr fields of srcLegacy and
// next are left as they were.
void fill_dev_id_node(DevIdNode *node, int index);

}  // namespace fw::dil
