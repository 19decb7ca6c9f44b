// fwdemo: the library's main job in small, inside the sandbox. Creates the shared segments as the
// detection start-up does, publishes a table of sample devices as the detection daemon would, then
// reads it back, sorts it, renames one device and prints the dump. Then runs the detection
// start-up, dumps the module's ARP table and merges it into the historical table.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "fwshared.h"

namespace {

struct sample {
    const char *mac;
    const char *ip;
    const char *name;
    const char *type;
};

constexpr sample samples[] = {
    {"02:00:5e:10:00:0a", "198.51.100.10", "printer", "Printer"},
    {"02:00:5e:10:00:02", "198.51.100.2", "laptop", "Laptop"},
    {"02:00:5e:10:00:64", "198.51.100.100", "tv", "TV"},
    {"02:00:5e:10:00:21", "198.51.100.33", "phone", "Smartphone"},
};

unsigned parse_ip(const char *text) {
    unsigned a, b, c, d;
    std::sscanf(text, "%u.%u.%u.%u", &a, &b, &c, &d);
    return (a << 24) | (b << 16) | (c << 8) | d;
}

// The detection module as the daemon meets it: the module (stand-in) has seen the samples on
// the LAN; its ARP table is read, merged into the historical table, and a QoS value set there.
void show_detection_module() {
    std::printf("\ndetection start-up; the module's ARP table:\n");
    shared_br_device_detect_init();
    for (const sample &s : samples) {
        std::string command = std::string("detect_module arp add ") + s.mac + " " + s.ip + " br0";
        std::system(command.c_str());
    }
    auto *arp = static_cast<br_arp_table *>(std::calloc(1, sizeof(br_arp_table)));
    auto *history = static_cast<br_historical_device_table *>(std::calloc(1, sizeof(br_historical_device_table)));
    if (arp && history && shared_br_device_detect_get_arp_table(arp) == 0) {
        shared_br_device_detect_print_arp_table(arp, "/tmp/arp-table.txt");
        std::fflush(stdout);
        std::system("cat /tmp/arp-table.txt");
        shared_br_device_detect_update_historical_device_info();
        shared_br_device_detect_set_historical_device_info_iqos_priority_to_shared_memory_by_mac(
            arp->entries[0].mac, 3);
        int priority = 0;
        shared_br_device_detect_get_historical_device_info_iqos_priority_from_shared_memory_by_mac(
            arp->entries[0].mac, &priority);
        shared_br_device_detect_read_historical_device_info_from_shared_memory(history);
        std::printf("merged into the historical table (priority of the first device: %d):\n", priority);
        shared_br_device_detect_print_historical_device_info_table(history, "/tmp/historical.txt");
        std::fflush(stdout);
        std::system("cat /tmp/historical.txt");
    }
    std::free(history);
    std::free(arp);
}

// The identity layer (its stand-in, seeded with its own tool) knows two of the devices; the
// library answers for them by MAC.
void show_identity() {
    std::fflush(stdout);
    std::system("dil-table add 02:00:5E:10:00:64 user_name='Den TV' crvn_name='Smart TV' user_type=TV "
                "ip_text=198.51.100.100 link_state=UP >/dev/null");
    std::system("dil-table add 02:00:5E:10:00:02 fing_name=laptop-7 user_type=Laptop "
                "ip_text=198.51.100.2 >/dev/null");
    std::printf("\nidentity layer:\n");
    for (const char *mac : {"02:00:5E:10:00:64", "02:00:5E:10:00:02"}) {
        char name[64] = "", type[32] = "", ip[16] = "";
        int renamed = libDAL_dil_get_device_name(mac, name, sizeof name);
        libDAL_dil_get_device_type(mac, type, sizeof type);
        libDAL_dil_get_device_ip(mac, ip, sizeof ip);
        DevIdNode node{};
        libDAL_dil_getDevInfoByMac(&node, mac);
        std::printf("  %s  %-15s name \"%s\"%s, type \"%s\" (old vocabulary: \"%s\", id %d)\n", mac, ip,
                    name, renamed == 1 ? " (renamed by the user)" : "", type,
                    node.srcLegacy.devTypeNameQos, node.srcLegacy.devTypeIndexQos);
    }
}

}  // namespace

int main() {
    const struct { int key, size; } segments[] = {{0x11223344, 143368}, {0x11223345, 32772},
                                                  {0x11223346, 32772},  {0x11223348, 10248},
                                                  {0x11223347, 104}};
    for (auto &segment : segments)
        if (wynshm_init(segment.key, segment.size) != 0) return 1;

    auto *table = static_cast<br_device_info_table *>(std::calloc(1, sizeof(br_device_info_table)));
    if (!table) return 1;
    for (const sample &s : samples) {
        br_device_info &device = table->devices[table->count];
        unsigned m[6];
        std::sscanf(s.mac, "%x:%x:%x:%x:%x:%x", &m[0], &m[1], &m[2], &m[3], &m[4], &m[5]);
        for (int i = 0; i < 6; ++i) device.mac[i] = static_cast<unsigned char>(m[i]);
        device.ip = parse_ip(s.ip);
        device.entry_no = table->count;
        std::strcpy(device.connInterface, "br0");
        std::strcpy(device.connection, "Wired");
        std::strcpy(device.name, s.name);
        std::strcpy(device.type, s.type);
        ++table->count;
    }
    std::printf("publishing %d sample devices to the attached-device segment\n", table->count);
    shared_br_device_detect_write_device_info_table_to_shared_momory(table);

    std::memset(table, 0, sizeof *table);
    if (shared_br_device_detect_read_device_info_table_from_shared_momory(table) != 0) return 1;
    shared_br_device_detect_sort_device_info_table_by_ipaddr(table);
    shared_br_device_detect_update_device_info_name_only(table, "02:00:5E:10:00:64", "Living room TV");
    shared_br_device_detect_write_device_info_table_to_shared_momory(table);
    std::printf("read back, sorted by address, renamed 02:00:5e:10:00:64:\n");
    // Dumps open their file with mode "w"; going through a file keeps that off our own output.
    shared_br_device_detect_print_device_info_table(table, "/tmp/attached-devices.txt");
    std::fflush(stdout);
    std::system("cat /tmp/attached-devices.txt");
    std::free(table);
    show_detection_module();
    show_identity();
    return 0;
}
