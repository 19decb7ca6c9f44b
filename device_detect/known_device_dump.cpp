// SPDX-License-Identifier: MIT
// Console dump of a known-device table image.

#include "common/dump.h"
#include "common/render/record_dump.h"
#include "nvram/nvram.h"

namespace {

bool qos_columns() { return tolmNvramConfig_match("broadstream_iqos_enable", "1") != 0; }

}  // namespace

extern "C" {

int shared_br_device_detect_print_known_device_info_table(const br_known_device_table *table,
                                                          const char *path) {
    if (!table) return 0;
    return fw::dump_to(path, [&](FILE *out) { fw::render::dump(out, *table, qos_columns); });
}

}  // extern "C"
