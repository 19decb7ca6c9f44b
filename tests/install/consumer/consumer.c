// SPDX-License-Identifier: MIT
/* Publishes a one-device attached table and reads it back through the installed library. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <fwshared.h>

// Checks that a plain C program can use the library: ok chains the steps, so a failure skips the
// later ones and becomes exit status 1.
int main(void) {
    br_device_info_table *table = calloc(1, sizeof *table);
    int ok = table && wynshm_init(0x11223344, (int)sizeof *table) == 0;
    if (ok) {
        table->count = 1;
        memcpy(table->devices[0].mac, "\x02\x00\x00\x00\x00\x07", 6);
        ok = shared_br_device_detect_write_device_info_table_to_shared_momory(table) == 0;
    }
    if (ok) {
        // Clearing the local copy ensures that a count of 1 and the final MAC byte 7 come from the
        // read.
        memset(table, 0, sizeof *table);
        ok = shared_br_device_detect_read_device_info_table_from_shared_momory(table) == 0 &&
             table->count == 1 && table->devices[0].mac[5] == 7;
    }
    free(table);
    puts(ok ? "consumer: ok" : "consumer: failed");
    return ok ? 0 : 1;
}
