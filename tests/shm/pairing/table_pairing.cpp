// SPDX-License-Identifier: MIT
// Table operations as the table units write them, compiled (never linked) by check_pairing.cmake.
// As it stands every segment meets its own table and the file compiles; built with MISMATCH=n,
// case n hands its segment another table's image instead, and must not compile.
#include "shm/segments.h"

#ifndef MISMATCH
#define MISMATCH 0
#endif

using namespace fw::shm;

int read_attached(br_device_info_table *attached, br_known_device_table *known) {
#if MISMATCH == 1
    return whole_table_read(attached_devices, known, FW_CALL_SITE);
#else
    (void)known;
    return whole_table_read(attached_devices, attached, FW_CALL_SITE);
#endif
}

int write_satellites(const br_known_satellite_table *satellites,
                     const br_device_info_table *attached) {
#if MISMATCH == 2
    return whole_table_write(known_satellites, attached, FW_CALL_SITE);
#else
    (void)attached;
    return whole_table_write(known_satellites, satellites, FW_CALL_SITE);
#endif
}

int edit_history() {
#if MISMATCH == 3
    return in_place_update(historical_devices, FW_CALL_SITE,
                           [](br_known_device_table &table) { table.count = 0; });
#else
    return in_place_update(historical_devices, FW_CALL_SITE,
                           [](br_historical_device_table &table) { table.count = 0; });
#endif
}
