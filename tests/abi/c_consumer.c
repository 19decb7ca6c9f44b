// SPDX-License-Identifier: MIT
/* A plain C user of the library: the header compiles as C99 and the calls link and run. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "fwshared.h"

int main(void) {
    br_device_info_table *table = calloc(1, sizeof *table);
    if (!table || wynshm_init(0x11223344, (int)sizeof *table) != 0) return 1;
    table->count = 1;
    memcpy(table->devices[0].mac, "\x02\x00\x00\x00\x00\x01", 6);
    if (shared_br_device_detect_write_device_info_table_to_shared_momory(table) != 0) return 1;
    memset(table, 0, sizeof *table);
    if (shared_br_device_detect_read_device_info_table_from_shared_momory(table) != 0) return 1;
    if (table->count != 1 ||
        shared_br_device_detect_update_device_info_name_only(table, "02:00:00:00:00:01", "c") != 0)
        return 1;
    puts("ok");
    free(table);
    return 0;
}
