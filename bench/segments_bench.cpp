// SPDX-License-Identifier: MIT
// Whole-table reads and writes of the attached-device, known-device and satellite segments, each
// against the same copy done by hand with shmget/shmat/semget/semop/shmdt (direct_segment.h).
// Goal: at most 1.15 times the floor.
#include <cstdlib>
#include <cstring>

#include "bench.h"
#include "common/heap.h"
#include "direct_segment.h"
#include "fwshared.h"

namespace {

// Each entry ties one key to the size of one table type. direct_copy uses the key for both the
// shared memory and its semaphore set, and copies exactly this many bytes, so the size has to
// match the table type of the library calls measured against it.
constexpr fwbench::direct_segment attached{0x11223344, sizeof(br_device_info_table)};
constexpr fwbench::direct_segment user_defined{0x11223345, sizeof(br_known_device_table)};
constexpr fwbench::direct_segment auto_detected{0x11223346, sizeof(br_known_device_table)};
constexpr fwbench::direct_segment satellites{0x11223347, sizeof(br_known_satellite_table)};

// A full table: every byte set, the count at its capacity.
template <typename Table>
fw::heap_ptr<Table> full_table(std::int32_t capacity) {
    auto table = fw::zeroed_heap<Table>();
    // Callers use the result without testing it, so a failed allocation ends the program here.
    if (!table) std::abort();
    auto *bytes = reinterpret_cast<unsigned char *>(table.get());
    // The pattern makes shifted copies visible: bytes 0, 1 and 2 become 7, 138 and 13 (269 - 256).
    // As 131 is odd, the values repeat only after 256 bytes.
    for (std::size_t i = 0; i < sizeof(Table); ++i)
        bytes[i] = static_cast<unsigned char>(i * 131 + 7);
    // Set after the fill, because the loop also overwrites the count.
    table->count = capacity;
    return table;
}

// Table is deduced from the library function passed as read, so the caller's segment must be the
// one for that type: direct_read copies segment.size bytes into an image of sizeof(Table).
template <typename Table>
void whole_table_read(benchmark::State &state, const fwbench::direct_segment &segment,
                      int (*read)(Table *), std::int32_t capacity) {
    auto published = full_table<Table>(capacity);
    auto image = fw::zeroed_heap<Table>();
    // The table is published by the hand-written copy, so the library's read is held against bytes
    // that its own write did not produce.
    if (!fwbench::require(state, fwbench::direct_write(segment, published.get()) == 0,
                          "publishing failed"))
        return;
    int failures = 0;
    // Both sides read into the same image, so neither gains from a different destination. Failures
    // are only counted inside the timed work and reported once the loop is over.
    fwbench::against_floor(
        state, [&] { failures += read(image.get()) != 0; },
        [&] { failures += fwbench::direct_read(segment, image.get()) != 0; });
    fwbench::require(state,
                     failures == 0 && std::memcmp(image.get(), published.get(), sizeof(Table)) == 0,
                     "a read failed or differs");
}

// Nothing has to be published first, since each write replaces the whole table. Success is judged
// by the return values of both sides, where anything but 0 counts as a failure.
template <typename Table>
void whole_table_write(benchmark::State &state, const fwbench::direct_segment &segment,
                       int (*write)(const Table *), std::int32_t capacity) {
    auto image = full_table<Table>(capacity);
    int failures = 0;
    fwbench::against_floor(
        state, [&] { failures += write(image.get()) != 0; },
        [&] { failures += fwbench::direct_write(segment, image.get()) != 0; });
    fwbench::require(state, failures == 0, "a write failed");
}

void BM_AttachedRead(benchmark::State &state) {
    whole_table_read(state, attached,
                     shared_br_device_detect_read_device_info_table_from_shared_momory,
                     BR_DEVICE_INFO_MAX);
}
void BM_AttachedWrite(benchmark::State &state) {
    whole_table_write(state, attached,
                      shared_br_device_detect_write_device_info_table_to_shared_momory,
                      BR_DEVICE_INFO_MAX);
}
void BM_UserDefinedKnownRead(benchmark::State &state) {
    whole_table_read(state, user_defined,
                     shared_br_device_detect_read_user_defined_known_device_info_from_shared_memory,
                     BR_KNOWN_DEVICE_INFO_MAX);
}
void BM_UserDefinedKnownWrite(benchmark::State &state) {
    whole_table_write(state, user_defined,
                      shared_br_device_detect_write_user_defined_known_device_info_to_shared_memory,
                      BR_KNOWN_DEVICE_INFO_MAX);
}
void BM_AutoDetectedKnownRead(benchmark::State &state) {
    whole_table_read(
        state, auto_detected,
        shared_br_device_detect_read_auto_detected_known_device_info_from_shared_memory,
        BR_KNOWN_DEVICE_INFO_MAX);
}
void BM_AutoDetectedKnownWrite(benchmark::State &state) {
    whole_table_write(
        state, auto_detected,
        shared_br_device_detect_write_auto_detected_known_device_info_to_shared_memory,
        BR_KNOWN_DEVICE_INFO_MAX);
}
void BM_SatelliteRead(benchmark::State &state) {
    whole_table_read(state, satellites,
                     shared_br_device_detect_read_known_satellite_info_from_shared_memory,
                     BR_KNOWN_SATELLITE_MAX);
}
void BM_SatelliteWrite(benchmark::State &state) {
    whole_table_write(state, satellites,
                      shared_br_device_detect_write_known_satellite_info_to_shared_memory,
                      BR_KNOWN_SATELLITE_MAX);
}

// Manual time is required because against_floor reports the operation's time itself through
// SetIterationTime; without it the floor's run would count too. The semicolon is left to each use.
#define WHOLE_TABLE(name) \
    BENCHMARK(name)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(0.3)
WHOLE_TABLE(BM_AttachedRead);
WHOLE_TABLE(BM_AttachedWrite);
WHOLE_TABLE(BM_UserDefinedKnownRead);
WHOLE_TABLE(BM_UserDefinedKnownWrite);
WHOLE_TABLE(BM_AutoDetectedKnownRead);
WHOLE_TABLE(BM_AutoDetectedKnownWrite);
WHOLE_TABLE(BM_SatelliteRead);
WHOLE_TABLE(BM_SatelliteWrite);

// Has to succeed before any benchmark runs, because direct_copy opens segments and locks without
// creating them. The first failure stops the loop and makes run() return 1.
bool create_segments() {
    for (const auto &segment : {attached, user_defined, auto_detected, satellites})
        if (!fwbench::create_segment(segment)) return false;
    return true;
}

}  // namespace

int main(int argc, char **argv) { return fwbench::run(argc, argv, create_segments); }
