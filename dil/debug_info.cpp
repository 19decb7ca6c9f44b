// SPDX-License-Identifier: MIT
// The identity family's debug printer.
#include <cstdarg>
#include <cstdio>

#include "fwshared.h"
#include "nvram/nvram.h"

extern "C" void DEBUG_INFO(const char *format, ...) {
    // Asked on every call, so that switching the key takes effect at once in every process.
    if (!format || !tolmNvramConfig_match("dil_debug", "1")) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(stdout, format, args);
    va_end(args);
}
