// SPDX-License-Identifier: MIT
// Eight writers and eight readers on every segment at once, through the library's whole-table
// write and read: a reader never sees a torn image, nor one older than an image it saw before.
// Then lock holders killed with SIGKILL at random points, while others are interrupted by
// signals: nobody hangs, the lock ends free (value 1, not 0 and not 2) and still excludes.
#include <random>
#include <string>

#include "fwshared.h"
#include "images.h"
#include "stress_support.h"

namespace {

using fwstress::board;
using fwstress::clock;

// Hides each table's type behind void pointers, so that one writer body and one reader body serve
// every segment. The size must be that of the table both functions cast to, because the image
// buffers are allocated and checked with it.
struct segment_case {
    const char *name;
    int key;
    std::size_t size;
    int (*write)(const void *image);
    int (*read)(void *image);
};

const segment_case segments[] = {
    {"attached", 0x11223344, sizeof(br_device_info_table),
     [](const void *image) {
         return shared_br_device_detect_write_device_info_table_to_shared_momory(
             static_cast<const br_device_info_table *>(image));
     },
     [](void *image) {
         return shared_br_device_detect_read_device_info_table_from_shared_momory(
             static_cast<br_device_info_table *>(image));
     }},
    {"user_defined", 0x11223345, sizeof(br_known_device_table),
     [](const void *image) {
         return shared_br_device_detect_write_user_defined_known_device_info_to_shared_memory(
             static_cast<const br_known_device_table *>(image));
     },
     [](void *image) {
         return shared_br_device_detect_read_user_defined_known_device_info_from_shared_memory(
             static_cast<br_known_device_table *>(image));
     }},
    {"auto_detected", 0x11223346, sizeof(br_known_device_table),
     [](const void *image) {
         return shared_br_device_detect_write_auto_detected_known_device_info_to_shared_memory(
             static_cast<const br_known_device_table *>(image));
     },
     [](void *image) {
         return shared_br_device_detect_read_auto_detected_known_device_info_from_shared_memory(
             static_cast<br_known_device_table *>(image));
     }},
    {"satellite", 0x11223347, sizeof(br_known_satellite_table),
     [](const void *image) {
         return shared_br_device_detect_write_known_satellite_info_to_shared_memory(
             static_cast<const br_known_satellite_table *>(image));
     },
     [](void *image) {
         return shared_br_device_detect_read_known_satellite_info_from_shared_memory(
             static_cast<br_known_satellite_table *>(image));
     }},
    {"historical", 0x11223348, sizeof(br_historical_device_table),
     [](const void *image) {
         return shared_br_device_detect_write_historical_device_info_to_shared_memory(
             static_cast<const br_historical_device_table *>(image));
     },
     [](void *image) {
         return shared_br_device_detect_read_historical_device_info_from_shared_memory(
             static_cast<br_historical_device_table *>(image));
     }},
};

// GoogleTest finds this by argument-dependent lookup and prints the name where it would otherwise
// print the struct's bytes.
void PrintTo(const segment_case &s, std::ostream *out) { *out << s.name; }

// Writers are numbered 1 to 8; number 0 belongs to the image the test itself puts in before anyone
// starts.
constexpr int writers = 8, readers = 8;
// Slots of the board's done counters; the next enum numbers slots of its faults counters, so equal
// values in the two do not clash.
enum { writes, reads };
enum { failed_calls, torn, older };

void create_segments() {
    for (const segment_case &s : segments)
        ASSERT_EQ(wynshm_init(s.key, static_cast<int>(s.size)), 0) << s.name;
}

fw::heap_ptr<char> image_of(std::size_t size) { return fw::zeroed_bytes(size); }

// Each write carries a higher generation than this writer's last one: writer 3 sends 0x03000001,
// then 0x03000002. That order is what the readers check, and it holds while the iteration fits in
// 24 bits.
int writer(const segment_case &s, board &b, int id, clock::time_point end) {
    auto image = image_of(s.size);
    for (std::uint32_t iteration = 1; fwstress::keep_going(b, end); ++iteration) {
        fwstress::fill_image(image.get(), s.size, fwstress::generation_of(id, iteration));
        if (s.write(image.get()) != 0) ++b.faults[failed_calls];
        ++b.done[writes];
    }
    return 0;
}

int reader(const segment_case &s, board &b, int id, clock::time_point end) {
    auto image = image_of(s.size);
    // One entry per writer, since generations of different writers have no order between them:
    // 0x02000007 after 0x05000003 is fine, but 0x05000002 after it is older. An equal generation
    // passes, as the same image may be read twice.
    std::uint32_t last[writers + 1] = {};
    while (fwstress::keep_going(b, end)) {
        if (s.read(image.get()) != 0) ++b.faults[failed_calls];
        std::uint32_t generation = 0;
        if (!fwstress::image_generation(image.get(), s.size, generation)) {
            ++b.faults[torn];
        } else {
            int from = fwstress::writer_of(generation);
            // The range test has to come first, because the top byte can be as high as 255 and
            // last has only 9 entries.
            if (from > writers || generation < last[from])
                ++b.faults[older];
            else
                last[from] = generation;
        }
        ++b.done[reads];
    }
    (void)id;
    return 0;
}

class WholeTables : public testing::TestWithParam<segment_case> {};

TEST_P(WholeTables, ReadersNeverSeeATornOrOlderImage) {
    const segment_case &s = GetParam();
    create_segments();
    auto first = image_of(s.size);
    // A reader may run before the first writer, so the segment must already hold a whole image.
    // Generation 0 is not all zeros: its second word is 0x9E3779B9, so a freshly zeroed segment
    // would count as torn.
    fwstress::fill_image(first.get(), s.size, fwstress::generation_of(0, 0));
    ASSERT_EQ(s.write(first.get()), 0);

    fwstress::shared_board b;
    fwstress::process_group group;
    // Taken once before the forks, so every child works towards the same deadline.
    auto end = clock::now() + fwstress::work_time;
    for (int w = 1; w <= writers; ++w) group.spawn([&, w] { return writer(s, *b, w, end); });
    for (int r = 0; r < readers; ++r) group.spawn([&, r] { return reader(s, *b, r, end); });
    fwstress::finish(group, *b);

    // Each process gets at least two rounds from keep_going even when it starts late, so 8 writers
    // make at least 16 writes unless something stopped them.
    EXPECT_GT(b->done[writes], writers);
    EXPECT_GT(b->done[reads], readers);
    EXPECT_EQ(b->faults[failed_calls], 0);
    EXPECT_EQ(b->faults[torn], 0);
    EXPECT_EQ(b->faults[older], 0);
    EXPECT_EQ(fwstress::lock_value(s.key), 1);
}

// The name becomes the last part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(EverySegment, WholeTables, testing::ValuesIn(segments),
                         [](const testing::TestParamInfo<segment_case> &param) {
                             return std::string(param.param.name);
                         });

// ---- killed lock holders

constexpr int attached_key = 0x11223344;
constexpr std::size_t attached_size = sizeof(br_device_info_table);
// These go on after writes and reads (0 and 1) in the done counters, and changed_under_lock goes
// on after older in the faults counters. The board has four slots of each, so 3 is the last one
// usable.
enum { holds = 2, interrupted = 3 };
enum { changed_under_lock = 3 };

// Does nothing, but has to exist: by default SIGUSR1 ends the process, and an ignored signal would
// not interrupt a waiting semop.
void on_signal(int) {}

// Holds the attached segment's lock itself, as a process of the firmware may, and checks that the
// segment does not change meanwhile: no writer may get in.
int holder(board &b, unsigned seed) {
    std::minstd_rand random(seed);
    while (!b.stop) {
        // A failed take is counted and tried again, not reported as a fault, because signals are
        // sent on purpose. The loop ends without the lock only once stop is set; if the take
        // succeeds just as stop is set, the round runs to its end and releases the lock.
        int taken;
        while ((taken = tolm_lock_shm(attached_key, -1)) != 0 && !b.stop) ++b.done[interrupted];
        if (taken != 0) break;
        void *shared = wynshm_map(attached_key, static_cast<int>(attached_size));
        if (!shared) return 1;
        std::uint32_t before = 0, after = 0;
        bool whole = fwstress::image_generation(shared, attached_size, before);
        usleep(random() % 300);
        // The call stands before "&& whole" so that it runs even when the first look failed.
        // Otherwise after would stay 0 and a torn image would also be counted as a change.
        whole = fwstress::image_generation(shared, attached_size, after) && whole;
        if (!whole) ++b.faults[torn];
        if (before != after) ++b.faults[changed_under_lock];
        wynshm_unmap(shared);
        if (tolm_lock_shm(attached_key, 1) != 0) ++b.faults[failed_calls];
        ++b.done[holds];
        usleep(random() % 200);
    }
    return 0;
}

// Reads through the library (whose lock is held across the copy) and checks the image.
int table_reader(board &b) {
    auto image = image_of(attached_size);
    while (!b.stop) {
        if (shared_br_device_detect_read_device_info_table_from_shared_momory(
                reinterpret_cast<br_device_info_table *>(image.get())) != 0)
            ++b.faults[failed_calls];
        std::uint32_t generation;
        if (!fwstress::image_generation(image.get(), attached_size, generation)) ++b.faults[torn];
        ++b.done[reads];
    }
    return 0;
}

// Writers are not killed: one killed inside its copy leaves a mixed image (the segment has no
// second buffer), which readers would rightly report.
int table_writer(board &b, int id) {
    auto image = image_of(attached_size);
    // There is no deadline here: the test decides how long the killing lasts and ends the loop
    // through stop.
    for (std::uint32_t iteration = 1; !b.stop; ++iteration) {
        fwstress::fill_image(image.get(), attached_size, fwstress::generation_of(id, iteration));
        if (shared_br_device_detect_write_device_info_table_to_shared_momory(
                reinterpret_cast<br_device_info_table *>(image.get())) != 0)
            ++b.faults[failed_calls];
        ++b.done[writes];
    }
    return 0;
}

// Sets the handler for the life of the object and then puts the previous action back, so later
// tests in this process are not affected.
struct signal_handler {
    explicit signal_handler(int number) : number_(number) {
        struct sigaction action {};
        action.sa_handler = on_signal;  // no SA_RESTART: a waiting semop ends with EINTR
        sigaction(number_, &action, &old_);
    }
    ~signal_handler() { sigaction(number_, &old_, nullptr); }
    int number_;
    struct sigaction old_;
};

TEST(KilledLockHolders, NobodyHangsAndTheLockStaysOneLock) {
    ASSERT_EQ(wynshm_init(attached_key, static_cast<int>(attached_size)), 0);
    auto first = image_of(attached_size);
    fwstress::fill_image(first.get(), attached_size, fwstress::generation_of(0, 0));
    ASSERT_EQ(shared_br_device_detect_write_device_info_table_to_shared_momory(
                  reinterpret_cast<br_device_info_table *>(first.get())),
              0);
    // Must come before the first spawn, since a child forked without the handler would be ended by
    // its first SIGUSR1.
    signal_handler interrupt(SIGUSR1);  // inherited by every child

    unsigned seed = static_cast<unsigned>(clock::now().time_since_epoch().count());
    std::minstd_rand random(seed);
    fwstress::shared_board b;
    // Two groups, so that the random choice of whom to kill can never fall on a writer.
    fwstress::process_group writers_group, victims;
    for (int w = 1; w <= 3; ++w) writers_group.spawn([&, w] { return table_writer(*b, w); });
    // Odd numbers become lock holders and even ones library readers, so the first ten are five of
    // each. A replacement's kind follows from its own number, not from the process it replaces.
    auto spawn_victim = [&](unsigned n) {
        if (n % 2)
            victims.spawn([&, n] { return holder(*b, seed + n); });
        else
            victims.spawn([&] { return table_reader(*b); });
    };
    constexpr int victim_count = 10;
    unsigned spawned = 0;
    for (; spawned < victim_count; ++spawned) spawn_victim(spawned);

    // The work time, and on a slow machine on until the kills checked below (at most 20 s more).
    constexpr int least_kills = 11;
    // Eleven kills among ten starting victims mean that at least one replacement was killed too.
    int kills = 0;
    const auto end = clock::now() + fwstress::work_time, last = end + std::chrono::seconds(20);
    while (clock::now() < last && (clock::now() < end || kills < least_kills)) {
        usleep(1000 + random() % 4000);
        std::vector<pid_t> &pids = victims.pids();
        std::size_t victim = random() % pids.size();
        // The signal may reach a process at any point, waiting or not. Holders retry an
        // interrupted take themselves, but library readers and writers count any failed call as a
        // fault, so the library has to get over the interruption on its own.
        if (random() % 3 == 0) {  // interrupt a waiting take now and then
            kill(pids[random() % pids.size()], SIGUSR1);
            kill(writers_group.pids()[random() % writers_group.pids().size()], SIGUSR1);
            continue;
        }
        kill(pids[victim], SIGKILL);
        // The victim is reaped here and then dropped from the list. If its pid stayed there,
        // wait_all would never see it end and would run to its limit.
        waitpid(pids[victim], nullptr, 0);
        ++kills;
        pids.erase(pids.begin() + static_cast<long>(victim));
        spawn_victim(spawned++);
    }
    // Has to be set before the waits, because none of these children stops by itself.
    b->stop = 1;
    std::vector<int> statuses;
    EXPECT_TRUE(victims.wait_all(std::chrono::seconds(10), statuses))
        << "a lock user hung, seed " << seed;
    // Only survivors are in the list, so a killed victim's status does not show up here. Check
    // these before the next wait_all, which overwrites the vector.
    for (int status : statuses) EXPECT_EQ(status, 0);
    EXPECT_TRUE(writers_group.wait_all(std::chrono::seconds(10), statuses))
        << "a writer hung, seed " << seed;
    for (int status : statuses) EXPECT_EQ(status, 0);

    EXPECT_GE(kills, least_kills);
    EXPECT_GT(b->done[holds], 0);
    EXPECT_EQ(b->faults[failed_calls], 0) << "seed " << seed;
    EXPECT_EQ(b->faults[torn], 0) << "seed " << seed;
    EXPECT_EQ(b->faults[changed_under_lock], 0) << "seed " << seed;
    // Means something only now that every child has ended, as a running holder would make the
    // value 0.
    EXPECT_EQ(fwstress::lock_value(attached_key), 1) << "seed " << seed;
    EXPECT_EQ(fwstress::lock_waiters(attached_key), 0);

    // The lock still excludes: increments made under it are all there.
    EXPECT_TRUE(fwstress::lock_excludes(attached_key, static_cast<int>(attached_size)));
    // Checked again because the test above took and released the lock 1600 times (8 processes, 200
    // rounds each). It also overwrote the segment's first word, so no image check can follow it.
    EXPECT_EQ(fwstress::lock_value(attached_key), 1);
}

}  // namespace
