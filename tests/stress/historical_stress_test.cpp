// SPDX-License-Identifier: MIT
// The historical table under many processes: updates from the module's ARP table race with the
// QoS setters and getters. A setter that falls between an update's read and write is undone by
// it (the table's documented rule), but no image ever holds a device twice, another device's
// address or another device's values.
#include "fwshared.h"
#include "historical_support.h"
#include "stress_support.h"

namespace {

using fwstress::board;
using fwstress::clock;

// Runs three groups of processes against the historical table until a common deadline and then
// judges the result. Updaters merge the ARP table in, setters write QoS values computed from a
// MAC, and readers check whole images and single values against the same computation. The
// processes report only through counters on a shared board, which the test reads after finish.
// Last, it reads the settled table once more.
constexpr int updaters = 4, setters = 6, readers = 6;
constexpr int arp_devices = 200;  // the table never fills: every value is the device's own
// These index the board's done counters and the enum below its faults counters, so the writers in
// the children and the checks at the end must use the same names.
enum { updates, sets, reads };
enum { failed_calls, faulty_image, faulty_value };

TEST(HistoricalUnderManyProcesses, UpdatesSettersAndGettersKeepEveryRecordOneDevices) {
    ASSERT_EQ(shared_br_device_detect_init(), 0);
    ASSERT_EQ(fwstress::load_arp_table(2, arp_devices), 0);
    fwstress::shared_board b;
    fwstress::process_group group;
    auto end = clock::now() + fwstress::work_time;
    for (int u = 0; u < updaters; ++u) {
        group.spawn([&] {
            while (fwstress::keep_going(*b, end)) {
                if (shared_br_device_detect_update_historical_device_info() != 0)
                    ++b->faults[failed_calls];
                ++b->done[updates];
            }
            return 0;
        });
    }
    for (int s = 0; s < setters; ++s) {
        group.spawn([&, s] {
            // 7 and 200 have no common factor, so a setter that runs long enough reaches all 200
            // devices, whatever its start.
            for (int n = s; fwstress::keep_going(*b, end); n = (n + 7) % arp_devices) {
                unsigned char mac[6];
                fwstress::historical_mac(2, n, mac);
                fwstress::historical_qos q = fwstress::qos_of(mac);
                // The single | runs all three setters even when one fails; || would skip the rest
                // after the first failure.
                int failed =
                    shared_br_device_detect_set_historical_device_info_iqos_dev_type_id_to_shared_memory_by_mac(
                        mac, q.type_id) |
                    shared_br_device_detect_set_historical_device_info_iqos_priority_to_shared_memory_by_mac(
                        mac, q.priority) |
                    shared_br_device_detect_set_historical_device_info_down_up_speed_to_shared_memory_by_mac(
                        mac, q.down, q.up);
                if (failed) ++b->faults[failed_calls];
                ++b->done[sets];
            }
            return 0;
        });
    }
    for (int r = 0; r < readers; ++r) {
        group.spawn([&, r] {
            auto table = fwtest::make_image<br_historical_device_table>();
            // 5 divides 200, so a reader stays on 40 devices: reader 0 sees 0, 5, 10 and so on.
            // Readers 0 to 4 cover the 200 between them, and reader 5 shares the devices of reader
            // 0.
            for (int n = r; fwstress::keep_going(*b, end); n = (n + 5) % arp_devices) {
                if (shared_br_device_detect_read_historical_device_info_from_shared_memory(
                        table.get()) != 0)
                    ++b->faults[failed_calls];
                if (!fwstress::historical_fault(*table, true).empty()) ++b->faults[faulty_image];
                unsigned char mac[6];
                fwstress::historical_mac(2, n, mac);
                // Starting from -1 exposes a getter that leaves its output untouched, since -1 is
                // neither 0 nor a device's own value.
                fwstress::historical_qos own = fwstress::qos_of(mac), got{-1, -1, -1, -1};
                shared_br_device_detect_get_historical_device_info_iqos_dev_type_id_from_shared_memory_by_mac(
                    mac, &got.type_id);
                shared_br_device_detect_get_historical_device_info_iqos_priority_from_shared_memory_by_mac(
                    mac, &got.priority);
                shared_br_device_detect_get_historical_device_info_down_up_speed_from_shared_memory_by_mac(
                    mac, &got.down, &got.up);
                // Zero means not set yet, or undone by an update. It cannot be mistaken for a real
                // value because qos_of adds 1: a last MAC byte of 0 gives type 1, priority 1 and
                // speeds 1 and 1. The speeds are judged as a pair, so one set and one zero is a
                // fault.
                if ((got.type_id != 0 && got.type_id != own.type_id) ||
                    (got.priority != 0 && got.priority != own.priority) ||
                    !((got.down == 0 && got.up == 0) || (got.down == own.down && got.up == own.up)))
                    ++b->faults[faulty_value];
                ++b->done[reads];
            }
            return 0;
        });
    }
    fwstress::finish(group, *b);
    EXPECT_GT(b->done[updates], updaters);
    EXPECT_GT(b->done[sets], setters);
    EXPECT_GT(b->done[reads], readers);
    EXPECT_EQ(b->faults[failed_calls], 0);
    EXPECT_EQ(b->faults[faulty_image], 0);
    EXPECT_EQ(b->faults[faulty_value], 0);
    EXPECT_EQ(fwstress::lock_value(0x11223348), 1);

    auto table = fwtest::make_image<br_historical_device_table>();
    ASSERT_EQ(shared_br_device_detect_read_historical_device_info_from_shared_memory(table.get()),
              0);
    // Together with the check for duplicates this means that each of the 200 devices has exactly
    // one record.
    EXPECT_EQ(table->count, arp_devices);
    EXPECT_EQ(fwstress::historical_fault(*table, true), "");
}

}  // namespace
