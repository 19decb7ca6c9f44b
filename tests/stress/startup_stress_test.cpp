// SPDX-License-Identifier: MIT
// Detection start-up run by many processes at once, killed with SIGKILL at random moments: while
// making a lock set, before making it free, holding a lock, creating a segment, rebuilding the
// user-defined table. Each round has an IPC namespace of its own, so that every round makes the
// sets and segments anew. Afterwards a fresh process's start-up succeeds, and every lock is free
// (value 1) and still excludes.
#include <algorithm>
#include <random>
#include <sched.h>
#include <vector>

#include "fwshared.h"
#include "stress_support.h"

#ifndef FWSHARED_LOCK_TIMEOUT_MS
#error "the build passes the library's lock bound"
#endif

namespace {

using fwstress::board;

constexpr int rounds = 10, victims_per_round = 8;
constexpr long creation_window_us = 200;
constexpr long kill_window_us = 15000;  // about two start-ups
enum { rounds_done, kills };
enum { no_namespace, startup_failed, lock_not_free, lock_not_excluding };

struct key_size {
    int key, size;
};
constexpr key_size segments[] = {{0x11223344, 143368},
                                 {0x11223345, 32772},
                                 {0x11223346, 32772},
                                 {0x11223348, 10248},
                                 {0x11223347, 104}};

// When each victim is killed, from the moment the first lock set appears: half of them within
// the next 200 us, while the five sets and segments are being made, the others over about two
// start-ups.
std::vector<long> kill_moments_us(std::minstd_rand &random) {
    std::vector<long> moments(victims_per_round);
    for (long &at : moments)
        at = static_cast<long>(random() % (random() % 2 ? creation_window_us : kill_window_us));
    std::sort(moments.begin(), moments.end());
    return moments;
}

// Waits (busily: the sets appear within microseconds of each other) until the first lock set
// exists, at most a second.
void wait_for_first_set() {
    auto end = fwstress::clock::now() + std::chrono::seconds(1);
    while (semget(segments[0].key, 1, 0) < 0 && fwstress::clock::now() < end) {}
}

// One round, in a process of its own: the victims start up over and over until each is killed at
// its moment; then this process (which has not started up yet) starts up and checks the locks.
int round_of_kills(board &b, unsigned seed) {
    if (unshare(CLONE_NEWIPC) != 0) {
        ++b.faults[no_namespace];
        return 0;
    }
    std::minstd_rand random(seed);
    std::vector<long> kill_at_us = kill_moments_us(random);

    fwstress::process_group victims;
    for (int v = 0; v < victims_per_round; ++v)
        victims.spawn([] {
            for (;;) shared_br_device_detect_init();
            return 0;
        });
    wait_for_first_set();
    auto start = fwstress::clock::now();
    for (int v = 0; v < victims_per_round; ++v) {
        auto at = start + std::chrono::microseconds(kill_at_us[v]);
        while (fwstress::clock::now() < at) {}
        kill(victims.pids()[v], SIGKILL);
        ++b.done[kills];
    }
    victims.kill_all();

    if (shared_br_device_detect_init() != 0) ++b.faults[startup_failed];
    for (const key_size &s : segments) {
        if (fwstress::lock_value(s.key) != 1) ++b.faults[lock_not_free];
        if (!fwstress::lock_excludes(s.key, s.size, 4, 50)) ++b.faults[lock_not_excluding];
    }
    ++b.done[rounds_done];
    return 0;
}

TEST(KilledStartUps, AFreshStartUpSucceedsAndEveryLockIsOneLock) {
    unsigned seed = static_cast<unsigned>(fwstress::clock::now().time_since_epoch().count());
    fwstress::shared_board b;
    for (int r = 0; r < rounds; ++r) {
        fwstress::process_group round;
        round.spawn([&, r] { return round_of_kills(*b, seed + static_cast<unsigned>(r)); });
        std::vector<int> statuses;
        // A set left half-made costs the fresh start-up one lock bound per key.
        auto limit =
            std::chrono::milliseconds(5 * FWSHARED_LOCK_TIMEOUT_MS) + std::chrono::seconds(20);
        ASSERT_TRUE(round.wait_all(limit, statuses)) << "round " << r << " hung, seed " << seed;
        ASSERT_EQ(statuses[0], 0);
    }
    EXPECT_EQ(b->faults[no_namespace], 0) << "no IPC namespace of its own for a round";
    EXPECT_EQ(b->done[rounds_done], rounds);
    EXPECT_EQ(b->done[kills], rounds * victims_per_round);
    EXPECT_EQ(b->faults[startup_failed], 0) << "seed " << seed;
    EXPECT_EQ(b->faults[lock_not_free], 0) << "seed " << seed;
    EXPECT_EQ(b->faults[lock_not_excluding], 0) << "seed " << seed;
}

}  // namespace
