// The console dump of a candidate or lease table.

#include "common/address.h"
#include "common/console.h"
#include "common/text.h"
#include "device_detect/arping.h"

extern "C" {

int shared_br_device_detect_print_device_dhcp_table(const br_arping_candidate_table *table,
                                                    const char *path) {
    fw::dump_file out(path);
    if (!out || !table) return 0;
    out.separator();
    out.print("ARPING candidate count: %d\n", table->count);
    std::size_t count = fw::arping::valid_entries(*table);
    for (std::size_t i = 0; i < count; ++i) {
        const br_arping_candidate &entry = table->entries[i];
        char mac[fw::mac_text_size];
        char ip[fw::ipv4_text_size];
        fw::format_mac(entry.mac, mac, fw::hex_case::lower);
        fw::format_ipv4(entry.ip, ip);
        out.print("%s  %s\t%.*s\n", mac, ip, FW_FIELD(entry.name));
    }
    out.separator();
    return 0;
}

}  // extern "C"
