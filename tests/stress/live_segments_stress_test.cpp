// SPDX-License-Identifier: MIT
// Another local user writes every segment's count without the lock (the default mode lets any
// user attach for writing), flipping it between sane and hostile values, while root runs every
// in-place edit and every reader on those segments. A call that read the count twice, checking
// one value and indexing with another, writes or reads where that user says; none may fault.
#include <climits>
#include <cstdio>
#include <grp.h>
#include <sys/shm.h>

#include "fwshared.h"
#include "historical_support.h"
#include "images.h"
#include "stress_support.h"

namespace {

using fwstress::board;
using fwstress::clock;

constexpr uid_t nobody = 65534;
constexpr int cannot_attach = 77;
constexpr int scribblers = 3, callers = 4;
enum { calls };
enum { scribbles };

struct live_segment {
    int key;
    std::size_t size;
};

const live_segment live_segments[] = {
    {0x11223344, sizeof(br_device_info_table)},     {0x11223345, sizeof(br_known_device_table)},
    {0x11223346, sizeof(br_known_device_table)},    {0x11223347, sizeof(br_known_satellite_table)},
    {0x11223348, sizeof(br_historical_device_table)},
};

// Every count sits in the table's first word. Sane values alternate with values past the
// capacity, negative ones and ones whose index overflows.
const std::int32_t hostile_counts[] = {0,    1,   3,   15, 16, 17,      255,     256,
                                       257,  2,   -1,  0,  5, INT_MAX, INT_MIN, 0x7ffffff0,
                                       100000, 4, 600000, 1};

// As nobody (with root's group, so that a 0660 build lets it in too): attaches every segment and
// writes the counts until the board says stop. cannot_attach when the build's mode keeps it out.
int scribble(board &b) {
    if (setgroups(0, nullptr) != 0 || setgid(getgid()) != 0 || setuid(nobody) != 0) return 126;
    volatile std::int32_t *counts[std::size(live_segments)] = {};
    for (std::size_t s = 0; s < std::size(live_segments); ++s) {
        int id = shmget(live_segments[s].key, 0, 0);
        void *address = id < 0 ? reinterpret_cast<void *>(-1) : shmat(id, nullptr, 0);
        if (address == reinterpret_cast<void *>(-1)) return cannot_attach;
        counts[s] = static_cast<volatile std::int32_t *>(address);
    }
    for (std::size_t n = 0; !b.stop; ++n) {
        std::int32_t value = hostile_counts[n % std::size(hostile_counts)];
        for (volatile std::int32_t *count : counts) *count = value;
        if (n % 1024 == 0) ++b.done[scribbles];
    }
    return 0;
}

unsigned char mac_of(unsigned n, unsigned char (&mac)[6]) {
    const unsigned char bytes[6] = {0x02, 0x5c, 0, static_cast<unsigned char>(n >> 16),
                                    static_cast<unsigned char>(n >> 8),
                                    static_cast<unsigned char>(n)};
    for (int i = 0; i < 6; ++i) mac[i] = bytes[i];
    return mac[5];
}

// One round of every in-place edit and every reader of the segments, as root.
void every_call(unsigned n) {
    unsigned char mac[6];
    mac_of(n, mac);
    char mac_text[18];
    std::snprintf(mac_text, sizeof mac_text, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1],
                  mac[2], mac[3], mac[4], mac[5]);

    shared_br_device_detect_set_known_satellite_info_to_shared_memory(mac_text);
    shared_br_device_detect_reset_satellite_join_flag();
    shared_br_device_detect_is_satellite_join();
    shared_br_device_detect_is_satellite_mac(mac);
    shared_br_device_detect_get_attached_satellite_count();
    shared_br_device_detect_get_attached_device_count();

    // Fixed fields, copied whole.
    const char name[36] = "name", model[32] = "model", type[32] = "type";
    shared_br_device_detect_add_auto_detected_known_device_info_to_shared_memory(mac, name, model,
                                                                                 type, 1);
    shared_br_device_detect_set_auto_detected_known_device_info_name_to_shared_memory_by_mac(
        mac, "renamed");
    shared_br_device_detect_set_auto_detected_known_device_info_type_to_shared_memory_by_mac(
        mac, "retyped");

    unsigned char historical[6];
    fwstress::historical_mac(2, static_cast<int>(n % 200), historical);
    int value = 0;
    double down = 0, up = 0;
    shared_br_device_detect_update_historical_device_info();
    shared_br_device_detect_set_historical_device_info_iqos_dev_type_id_to_shared_memory_by_mac(
        historical, 3);
    shared_br_device_detect_get_historical_device_info_iqos_dev_type_id_from_shared_memory_by_mac(
        historical, &value);
    shared_br_device_detect_set_historical_device_info_iqos_priority_to_shared_memory_by_mac(
        historical, 2);
    shared_br_device_detect_get_historical_device_info_iqos_priority_from_shared_memory_by_mac(
        historical, &value);
    shared_br_device_detect_set_historical_device_info_down_up_speed_to_shared_memory_by_mac(
        historical, 1.5, 2.5);
    shared_br_device_detect_get_historical_device_info_down_up_speed_from_shared_memory_by_mac(
        historical, &down, &up);
}

// The whole-table readers and what callers do with their images: walk and dump them.
void every_reader() {
    auto attached = fwtest::make_image<br_device_info_table>();
    auto known = fwtest::make_image<br_known_device_table>();
    auto historical = fwtest::make_image<br_historical_device_table>();
    br_known_satellite_table satellites{};
    unsigned char mac[6];
    mac_of(1, mac);
    if (shared_br_device_detect_read_device_info_table_from_shared_momory(attached.get()) == 0)
        shared_br_device_detect_write_device_info_table_to_json(attached.get(), "/tmp/live.json");
    if (shared_br_device_detect_read_user_defined_known_device_info_from_shared_memory(
            known.get()) == 0)
        shared_br_device_detect_print_known_device_info_table(known.get(), "/tmp/live.dump");
    if (shared_br_device_detect_read_auto_detected_known_device_info_from_shared_memory(
            known.get()) == 0)
        shared_br_device_detect_print_known_device_info_table(known.get(), "/tmp/live.dump");
    if (shared_br_device_detect_read_known_satellite_info_from_shared_memory(&satellites) == 0)
        shared_br_device_detect_print_known_satellite_table(&satellites, "/tmp/live.dump");
    if (shared_br_device_detect_read_historical_device_info_from_shared_memory(historical.get()) ==
        0) {
        shared_br_device_detect_get_ipaddr_from_historical_device_info(historical.get(), mac);
        shared_br_device_detect_print_historical_device_info_table(historical.get(),
                                                                    "/tmp/live.dump");
    }
    shared_br_device_detect_write_device_info_table_to_json_from_shared_momory("/tmp/live.json");
}

TEST(LiveSegments, AnotherUsersCountsNeverMoveRootsEditsOrReads) {
    ASSERT_EQ(shared_br_device_detect_init(), 0);
    ASSERT_EQ(fwstress::load_arp_table(2, 200), 0);
    fwstress::shared_board b;
    fwstress::process_group attackers, root;
    for (int s = 0; s < scribblers; ++s) attackers.spawn([&] { return scribble(*b); });
    // The attackers are in before root starts calling (or could not get in at all).
    auto ready_by = clock::now() + std::chrono::seconds(10);
    while (b->done[scribbles] < scribblers && clock::now() < ready_by) usleep(1000);
    if (b->done[scribbles] < scribblers) {
        b->stop = 1;
        std::vector<int> statuses;
        attackers.wait_all(std::chrono::seconds(10), statuses);
        for (int status : statuses)
            if (status == cannot_attach) GTEST_SKIP() << "this build's mode keeps other users out";
        FAIL() << "the other user did not get to the segments";
    }

    auto end = clock::now() + fwstress::work_time;
    for (int c = 0; c < callers; ++c) {
        root.spawn([&, c] {
            for (unsigned n = static_cast<unsigned>(c) << 20; fwstress::keep_going(*b, end); ++n) {
                every_call(n);
                if (n % 8 == 0) every_reader();
                ++b->done[calls];
            }
            return 0;
        });
    }
    std::vector<int> statuses;
    bool ended =
        root.wait_all(std::chrono::milliseconds(fwstress::work_time) + std::chrono::seconds(30),
                      statuses);
    b->stop = 1;
    EXPECT_TRUE(ended) << "a root caller hung";
    for (int status : statuses) EXPECT_EQ(status, 0) << "a root caller ended by signal " << status - 128;
    std::vector<int> attacker_statuses;
    attackers.wait_all(std::chrono::seconds(10), attacker_statuses);
    for (int status : attacker_statuses) EXPECT_EQ(status, 0);
    EXPECT_GT(b->done[calls], callers);
}

}  // namespace
