// SPDX-License-Identifier: MIT
// NVRAM as a program sees it. The firmware's NVRAM library comes into the process with
// libfwshared.so; a program asks it through a weak reference, so that the program itself names
// no NVRAM library (readelf -d shows none). Without it every answer is "no".
#pragma once

namespace programs {

// NVRAM `key` holds exactly `expected`.
bool nvram_matches(const char *key, const char *expected);

// The debug line of the program's own fwcommon (common/debug_line.h), on as the library's is:
// while NVRAM "fwshared_debug" is "1".
void install_debug_gate();

}  // namespace programs
