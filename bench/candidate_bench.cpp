// SPDX-License-Identifier: MIT
// The ARP-probing candidate table built from 256 DHCP leases against the same building by hand.
//
// The module is loaded with an empty ARP table and the sandbox's ARP cache is empty (it has only
// a loopback interface), so all 256 entries come from the lease file: each lease is looked up by
// MAC among the entries before it. The ARP-cache pipeline still runs, as it does on every call.
// The floor: the ARP request by hand (open, ioctl 0x80048704, close), fread of the 88-byte
// records with a linear search by memcmp and a bounded copy of the host name, the same pipeline
// through system(), fopen of its output. Its table is checked to be the library's. The counter
// pipeline_us is the floor's time in the pipeline alone.
#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>

#include "bench.h"
#include "common/heap.h"
#include "fwshared.h"

namespace {

constexpr const char *lease_path = "/tmp/bench/udhcpd.leases";
constexpr const char *ifname = "br0";
constexpr unsigned long get_arp_table_request = 0x80048704ul;

bool write_leases() {
    std::string file;
    for (int i = 0; i < BR_ARPING_CANDIDATE_MAX; ++i) {
        dhcp_lease_record lease{};
        const unsigned char mac[6] = {0x02,
                                      0x00,
                                      0x00,
                                      0x03,
                                      static_cast<unsigned char>(i >> 8),
                                      static_cast<unsigned char>(i)};
        std::memcpy(lease.mac, mac, 6);
        lease.ip = htonl((198u << 24) | (18u << 16) | (3u << 8) | static_cast<unsigned>(i));
        std::snprintf(lease.hostname, sizeof lease.hostname, "android-%04d-living-room", i);
        file.append(reinterpret_cast<const char *>(&lease), sizeof lease);
    }
    return fwbench::write_file(lease_path, file);
}

// The detection start-up loads the module (its ARP table starts empty); the pipeline writes into
// the daemon's directory.
bool set_up() {
    return shared_br_device_detect_init() == 0 &&
           fwbench::write_file("/tmp/device_detect/.keep", "") && write_leases();
}

double floor_pipeline_seconds = 0;

void floor_candidates(br_arping_candidate_table &table, br_arp_table &arp) {
    std::memset(&table, 0, sizeof table);
    int device = open("/dev/br_device_detect_cli", O_RDWR | O_CLOEXEC);
    if (device >= 0 && ioctl(device, get_arp_table_request, &arp) == 0) {
        for (int i = 0; i < arp.count && i < BR_ARP_TABLE_MAX; ++i) {
            std::memcpy(table.entries[i].mac, arp.entries[i].mac, 6);
            table.entries[i].ip = arp.entries[i].ip;
            ++table.count;
        }
    }
    if (device >= 0) close(device);
    if (FILE *leases = std::fopen(lease_path, "r")) {
        dhcp_lease_record lease;
        while (std::fread(&lease, sizeof lease, 1, leases) == 1) {
            int index = 0;
            while (index < table.count && std::memcmp(table.entries[index].mac, lease.mac, 6) != 0)
                ++index;
            if (index >= BR_ARPING_CANDIDATE_MAX) break;
            char *name = table.entries[index].name;
            std::memset(name, 0, 32);
            std::memcpy(name, lease.hostname, strnlen(lease.hostname, 32));
            std::memcpy(table.entries[index].mac, lease.mac, 6);
            if (index == table.count) ++table.count;
        }
        std::fclose(leases);
    }
    char command[512];
    std::snprintf(
        command, sizeof command,
        "awk '{print $1 \" \" $3 \" \" $4 \" \" $6}' /proc/net/arp | grep %s | grep 0x2 | "
        "awk '{print $1 \" \" $3}' > /tmp/device_detect/lan_arping_candidates",
        ifname);
    auto start = fwbench::steady::now();
    // The library's pipeline ignores the status too (an empty listing is no failure).
    [[maybe_unused]] int status = std::system(command);
    floor_pipeline_seconds += fwbench::seconds_between(start, fwbench::steady::now());
    if (FILE *cache = std::fopen("/tmp/device_detect/lan_arping_candidates", "r")) {
        char line[512];
        while (std::fgets(line, sizeof line, cache) && table.count < BR_ARPING_CANDIDATE_MAX) {
            char *blank = std::strchr(line, ' ');
            in_addr address{};
            unsigned m[6];
            if (!blank || (*blank = '\0', inet_pton(AF_INET, line, &address) != 1) ||
                std::sscanf(blank + 1, "%x:%x:%x:%x:%x:%x", &m[0], &m[1], &m[2], &m[3], &m[4],
                            &m[5]) != 6)
                continue;
            std::uint32_t ip = ntohl(address.s_addr);
            bool known = false;
            for (int i = 0; i < table.count && !known; ++i) known = table.entries[i].ip == ip;
            if (known) continue;
            br_arping_candidate &entry = table.entries[table.count++];
            entry.ip = ip;
            for (int k = 0; k < 6; ++k) entry.mac[k] = static_cast<unsigned char>(m[k]);
        }
        std::fclose(cache);
    }
}

void BM_CandidateTableFrom256Leases(benchmark::State &state) {
    auto table = fw::zeroed_heap<br_arping_candidate_table>();
    auto floor_table = fw::zeroed_heap<br_arping_candidate_table>();
    auto arp = fw::zeroed_heap<br_arp_table>();
    shared_br_device_detect_create_arping_candidate_table(table.get(), ifname, lease_path);
    floor_candidates(*floor_table, *arp);
    if (!fwbench::require(state,
                          table->count == BR_ARPING_CANDIDATE_MAX &&
                              std::memcmp(table.get(), floor_table.get(), sizeof *table) == 0,
                          "the floor's table is not the library's"))
        return;
    floor_pipeline_seconds = 0;
    fwbench::against_floor(
        state,
        [&] {
            shared_br_device_detect_create_arping_candidate_table(table.get(), ifname, lease_path);
        },
        [&] { floor_candidates(*floor_table, *arp); });
    state.counters["pipeline_us"] =
        floor_pipeline_seconds / static_cast<double>(state.iterations()) * 1e6;
}

BENCHMARK(BM_CandidateTableFrom256Leases)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(1.0);

}  // namespace

int main(int argc, char **argv) { return fwbench::run(argc, argv, set_up); }
