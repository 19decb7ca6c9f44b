// SPDX-License-Identifier: MIT
// The console dump of a candidate or lease table.

#include "common/address.h"
#include "common/dump.h"
#include "common/text.h"
#include "device_detect/arping.h"

extern "C" {

int shared_br_device_detect_print_device_dhcp_table(const br_arping_candidate_table *table,
                                                    const char *path) {
    if (!table) return 0;
    return fw::dump_records(path, "ARPING candidate count", table->count, table->entries,
                            [](fw::dump_file &out, const br_arping_candidate &entry) {
                                char mac[fw::mac_text_size];
                                char ip[fw::ipv4_text_size];
                                fw::format_mac(entry.mac, mac, fw::hex_case::lower);
                                fw::format_ipv4(entry.ip, ip);
                                out.print("%s  %s\t%s\n", mac, ip, fw::shown(entry.name).text);
                            });
}

}  // extern "C"
