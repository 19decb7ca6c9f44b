// SPDX-License-Identifier: MIT
// The platform's stricmp: comparison without regard to letter case.
#include <strings.h>

extern "C" __attribute__((visibility("default"))) int stricmp(const char *a, const char *b) {
    if (!a || !b) return a == b ? 0 : (a ? 1 : -1);
    return strcasecmp(a, b);
}
