// SPDX-License-Identifier: MIT
// Console dump of a known-device table image.

#include "common/dump.h"
#include "device_detect/known_device.h"
#include "nvram/nvram.h"

extern "C" {

int shared_br_device_detect_print_known_device_info_table(const br_known_device_table *table,
                                                          const char *path) {
    if (!table) return 0;
    return fw::dump_records(
        path, "Known devices count", table->count, table->records,
        [](fw::dump_file &out, const br_known_device_info &record) {
            char mac[fw::mac_text_size];
            fw::format_mac(record.mac, mac, fw::hex_case::lower);
            out.print("%d\t%s\t%s\t%s\t%s\t", record.entry_no, mac, fw::shown(record.name).text,
                      fw::shown(record.model).text, fw::shown(record.type).text);
            if (tolmNvramConfig_match("broadstream_iqos_enable", "1"))
                out.print("%d\t%d\t", record.iqos_dev_type_id, record.iqos_priority);
            out.print("%d\n", record.valid);
        });
}

}  // extern "C"
