// SPDX-License-Identifier: MIT
// The historical table's replacement cursor is the one piece of state inside a process: updates
// in several threads of one process share it. Run under ThreadSanitizer (preset tsan) this shows
// any race; in every build it checks that a full table stays sound while threads replace and set
// at once, and that the cursor then moves on by one slot per replacement.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "fwshared.h"
#include "historical_support.h"

namespace {

constexpr int update_threads = 8, updates_per_thread = 40, setter_threads = 2;

int slot_of(const br_historical_device_table &table, const unsigned char *mac) {
    for (int i = 0; i < table.count; ++i)
        if (std::memcmp(table.records[i].mac, mac, 6) == 0) return i;
    return -1;
}

TEST(HistoricalThreads, ConcurrentUpdatesShareTheCursorAndKeepTheTableSound) {
    ASSERT_EQ(shared_br_device_detect_init(), 0);
    fwstress::write_full_historical_table();
    ASSERT_EQ(fwstress::load_arp_table(2, 64), 0);  // 64 devices new to a full table

    std::atomic<bool> updating{true};
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < update_threads; ++t) {
        threads.emplace_back([&] {
            for (int u = 0; u < updates_per_thread; ++u)
                if (shared_br_device_detect_update_historical_device_info() != 0) ++failed;
        });
    }
    // Tables full of other devices keep coming (as from another thread publishing them), so that
    // most updates replace, in several threads at once.
    std::vector<std::thread> setters;
    setters.emplace_back([&] {
        while (updating) fwstress::write_full_historical_table();
    });
    for (int t = 0; t < setter_threads; ++t) {
        setters.emplace_back([&, t] {
            for (int n = t; updating; n = (n + 3) % 64) {
                unsigned char mac[6];
                fwstress::historical_mac(2, n, mac);
                fwstress::historical_qos q = fwstress::qos_of(mac);
                if (shared_br_device_detect_set_historical_device_info_down_up_speed_to_shared_memory_by_mac(
                        mac, q.down, q.up) != 0)
                    ++failed;
                double down = -1, up = -1;
                shared_br_device_detect_get_historical_device_info_down_up_speed_from_shared_memory_by_mac(
                    mac, &down, &up);
            }
        });
    }
    for (std::thread &thread : threads) thread.join();
    updating = false;
    for (std::thread &thread : setters) thread.join();
    EXPECT_EQ(failed, 0);

    auto table = fwtest::make_image<br_historical_device_table>();
    ASSERT_EQ(shared_br_device_detect_read_historical_device_info_from_shared_memory(table.get()),
              0);
    EXPECT_EQ(table->count, BR_HISTORICAL_DEVICE_MAX);
    EXPECT_EQ(fwstress::historical_fault(*table, false), "");

    // Two more new devices, one update each: the second takes the slot after the first.
    unsigned char first[6], second[6];
    fwstress::historical_mac(3, 0, first);
    fwstress::historical_mac(4, 0, second);
    ASSERT_EQ(fwstress::load_arp_table(3, 1), 0);
    ASSERT_EQ(shared_br_device_detect_update_historical_device_info(), 0);
    ASSERT_EQ(shared_br_device_detect_read_historical_device_info_from_shared_memory(table.get()),
              0);
    int first_slot = slot_of(*table, first);
    ASSERT_GE(first_slot, 0);
    ASSERT_EQ(fwstress::load_arp_table(4, 1), 0);
    ASSERT_EQ(shared_br_device_detect_update_historical_device_info(), 0);
    ASSERT_EQ(shared_br_device_detect_read_historical_device_info_from_shared_memory(table.get()),
              0);
    EXPECT_EQ(slot_of(*table, second), (first_slot + 1) % BR_HISTORICAL_DEVICE_MAX);
    EXPECT_EQ(slot_of(*table, first), first_slot);
}

}  // namespace
