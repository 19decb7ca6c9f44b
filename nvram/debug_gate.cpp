// SPDX-License-Identifier: MIT
// The library's answer to whether the debug line is on: NVRAM "fwshared_debug" is exactly "1",
// asked at each failure. Installed when the library is loaded, into the library's own copy of
// fwcommon; a program's copy has its own gate (or none, and no debug line).

#include "common/debug_line.h"
#include "nvram/nvram.h"

namespace {

bool debug_on() { return tolmNvramConfig_match("fwshared_debug", "1") != 0; }

[[gnu::constructor]] void install_gate() { fw::install_debug_gate(debug_on); }

}  // namespace
