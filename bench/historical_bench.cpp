// SPDX-License-Identifier: MIT
// The historical table: its whole-table read and write against the copy by hand
// (direct_segment.h), and the update from the module's ARP table with 256 x 256 entries against
// the same update by hand.
//
// The update's case is the slowest one: a full table of 256 devices and an ARP table of 256 other
// devices, so every entry is compared with all 256 records and then takes a slot by the cursor;
// 256 replacements bring the cursor back to where it was, and the segment is put back to the full
// table before every run (not timed). The floor: the copy by hand out of the segment, the ARP
// request by hand (open, ioctl 0x80048704, close, through the module stand-in like the library's
// own), a plain merge with memcmp and a cursor of its own, the copy by hand into the segment. Its
// segment is checked to be the update's. Goal for the whole-table copies: at most 1.15 times the
// floor.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "bench.h"
#include "common/heap.h"
#include "direct_segment.h"
#include "fwshared.h"

namespace {

constexpr fwbench::direct_segment historical{0x11223348, sizeof(br_historical_device_table)};
constexpr unsigned long get_arp_table_request = 0x80048704ul;
constexpr const char *module_device = "/dev/br_device_detect_cli";

void device_mac(unsigned char *mac, int group, int i) {
    const unsigned char bytes[6] = {0x02,
                                    0x00,
                                    0x00,
                                    static_cast<unsigned char>(group),
                                    static_cast<unsigned char>(i >> 8),
                                    static_cast<unsigned char>(i)};
    std::memcpy(mac, bytes, 6);
}

// 256 devices of group 1 with QoS values set.
fw::heap_ptr<br_historical_device_table> full_historical_table() {
    auto table = fw::zeroed_heap<br_historical_device_table>();
    if (!table) std::abort();
    table->count = BR_HISTORICAL_DEVICE_MAX;
    for (int i = 0; i < BR_HISTORICAL_DEVICE_MAX; ++i) {
        br_historical_device_info &record = table->records[i];
        device_mac(record.mac, 1, i);
        record.ip = (198u << 24) | (18u << 16) | (1u << 8) | static_cast<unsigned>(i);
        record.iqos_dev_type_id = i % 40;
        record.iqos_priority = i % 4;
        record.down_speed = 1000.5 + i;
        record.up_speed = 200.25 + i;
    }
    return table;
}

// The module's ARP table: 256 devices of group 2, none of them in the historical table.
bool load_arp_table() {
    FILE *tool = popen("detect_module arp load", "w");
    if (!tool) return false;
    for (int i = 0; i < BR_ARP_TABLE_MAX; ++i)
        std::fprintf(tool, "02:00:00:02:%02x:%02x 198.18.2.%d br0\n", i >> 8, i & 0xff, i);
    return pclose(tool) == 0;
}

bool start_detection() { return shared_br_device_detect_init() == 0 && load_arp_table(); }

unsigned floor_cursor = 0;

int floor_update(br_historical_device_table &table, br_arp_table &arp) {
    if (fwbench::direct_read(historical, &table) != 0) return -1;
    int device = open(module_device, O_RDWR | O_CLOEXEC);
    if (device < 0 || ioctl(device, get_arp_table_request, &arp) != 0) arp.count = 0;
    if (device >= 0) close(device);
    for (int e = 0; e < arp.count && e < BR_ARP_TABLE_MAX; ++e) {
        const br_arp_entry &entry = arp.entries[e];
        br_historical_device_info *record = nullptr;
        for (int r = 0; r < table.count && !record; ++r)
            if (std::memcmp(table.records[r].mac, entry.mac, 6) == 0) record = &table.records[r];
        if (!record && table.count < BR_HISTORICAL_DEVICE_MAX)
            record = &table.records[table.count++];
        if (!record) {
            record = &table.records[floor_cursor];
            floor_cursor = (floor_cursor + 1) % BR_HISTORICAL_DEVICE_MAX;
        }
        std::memcpy(record->mac, entry.mac, 6);
        record->ip = entry.ip;
    }
    return fwbench::direct_write(historical, &table);
}

void BM_HistoricalRead(benchmark::State &state) {
    auto published = full_historical_table();
    auto image = fw::zeroed_heap<br_historical_device_table>();
    if (!fwbench::require(state, fwbench::direct_write(historical, published.get()) == 0,
                          "publishing failed"))
        return;
    int failures = 0;
    fwbench::against_floor(
        state,
        [&] {
            failures += shared_br_device_detect_read_historical_device_info_from_shared_memory(
                            image.get()) != 0;
        },
        [&] { failures += fwbench::direct_read(historical, image.get()) != 0; });
    fwbench::require(state,
                     failures == 0 && std::memcmp(image.get(), published.get(), sizeof *image) == 0,
                     "a read failed or differs");
}

void BM_HistoricalWrite(benchmark::State &state) {
    auto image = full_historical_table();
    int failures = 0;
    fwbench::against_floor(
        state,
        [&] {
            failures += shared_br_device_detect_write_historical_device_info_to_shared_memory(
                            image.get()) != 0;
        },
        [&] { failures += fwbench::direct_write(historical, image.get()) != 0; });
    fwbench::require(state, failures == 0, "a write failed");
}

void BM_HistoricalUpdate256x256(benchmark::State &state) {
    auto start = full_historical_table();
    auto updated = fw::zeroed_heap<br_historical_device_table>();
    auto floor_updated = fw::zeroed_heap<br_historical_device_table>();
    auto floor_table = fw::zeroed_heap<br_historical_device_table>();
    auto floor_arp = fw::zeroed_heap<br_arp_table>();
    auto reset = [&] { fwbench::direct_write(historical, start.get()); };

    reset();
    bool ok = shared_br_device_detect_update_historical_device_info() == 0 &&
              fwbench::direct_read(historical, updated.get()) == 0;
    reset();
    ok = ok && floor_update(*floor_table, *floor_arp) == 0 &&
         floor_arp->count == BR_ARP_TABLE_MAX &&
         fwbench::direct_read(historical, floor_updated.get()) == 0;
    if (!fwbench::require(
            state,
            ok && std::memcmp(updated.get(), floor_updated.get(), sizeof *updated) == 0 &&
                std::memcmp(updated.get(), start.get(), sizeof *updated) != 0,
            "the floor's table is not the update's"))
        return;
    int failures = 0;
    fwbench::against_floor(
        state, [&] { failures += shared_br_device_detect_update_historical_device_info() != 0; },
        [&] { failures += floor_update(*floor_table, *floor_arp) != 0; }, reset);
    fwbench::require(state, failures == 0, "an update failed");
}

BENCHMARK(BM_HistoricalRead)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(0.3);
BENCHMARK(BM_HistoricalWrite)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(0.3);
BENCHMARK(BM_HistoricalUpdate256x256)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(0.5);

}  // namespace

int main(int argc, char **argv) { return fwbench::run(argc, argv, start_detection); }
