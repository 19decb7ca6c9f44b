// SPDX-License-Identifier: MIT
// The console dump of a candidate or lease table.

#include "common/dump.h"
#include "common/render/record_dump.h"
#include "device_detect/arping.h"

extern "C" {

int shared_br_device_detect_print_device_dhcp_table(const br_arping_candidate_table *table,
                                                    const char *path) {
    if (!table) return 0;
    return fw::dump_to(path, [&](FILE *out) { fw::render::dump(out, *table); });
}

}  // extern "C"
