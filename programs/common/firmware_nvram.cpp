// SPDX-License-Identifier: MIT
#include "firmware_nvram.h"

#include "common/debug_line.h"

// The weak symbol is null when nothing in the process defines it, so nvram_matches tests its
// address before calling; install_debug_gate hands the same question to the library as a callback.
extern "C" int tolmNvramConfig_match(const char *key, const char *expected) __attribute__((weak));

namespace programs {

bool nvram_matches(const char *key, const char *expected) {
    return tolmNvramConfig_match && tolmNvramConfig_match(key, expected) != 0;
}

void install_debug_gate() {
    fw::install_debug_gate([] { return nvram_matches("fwshared_debug", "1"); });
}

}  // namespace programs
