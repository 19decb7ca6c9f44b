// SPDX-License-Identifier: MIT
// Full, plausible tables for the benchmarks: 256 devices with every text field in use.
#pragma once

#include "common/heap.h"
#include "fwshared.h"

namespace fwbench {

// 256 attached devices: MAC 02:00:00:00:hi:lo, 198.18.hi.lo, names, types, models, user agents.
fw::heap_ptr<br_device_info_table> full_attached_table();

// 256 known devices with the same addresses, names, types and models.
fw::heap_ptr<br_known_device_table> full_known_device_table();

}  // namespace fwbench
