// SPDX-License-Identifier: MIT
// Locks that another local user, or a process killed at the wrong moment, could otherwise lose or
// freeze for good: a lock left taken, a lock set made but never made free, and objects that
// another user made under the library's keys before start-up.
#include <csignal>
#include <ctime>
#include <functional>
#include <grp.h>
#include <string>
#include <sys/sem.h>
#include <sys/shm.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "fwshared.h"
#include "images.h"
#include "sandbox.h"

#if !defined(FWSHARED_LOCK_TIMEOUT_MS) || !defined(FWSHARED_IPC_MODE)
#error "the build passes the library's lock bound and mode bits"
#endif

namespace {

constexpr long bound_ms = FWSHARED_LOCK_TIMEOUT_MS;
constexpr int attached_key = 0x11223344;
constexpr int satellite_key = 0x11223347;
constexpr int attached_size = sizeof(br_device_info_table);
constexpr uid_t nobody = 65534;
constexpr int cannot_switch_user = 77;

// Whether the build's mode has all of `bits` (a function, so that a build of any mode compiles
// the checks without a warning that they are constant).
bool build_mode_gives(int bits) { return (FWSHARED_IPC_MODE & bits) == bits; }

long elapsed_ms_since(const timespec &start) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
}

// Runs `call`, returning its result and how long it took in `elapsed_ms`. A call that hangs kills
// the test (SIGALRM) instead of stalling the suite.
int timed(const std::function<int()> &call, long &elapsed_ms) {
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    alarm(static_cast<unsigned>(3 * bound_ms / 1000 + 10));
    int result = call();
    alarm(0);
    elapsed_ms = elapsed_ms_since(start);
    return result;
}

// Runs `body` in a child process as the unprivileged user with group `group`; its exit status.
int as_nobody(gid_t group, const std::function<int()> &body) {
    return fwtest::wait_for(fwtest::spawn([&] {
        if (setgroups(0, nullptr) != 0 || setgid(group) != 0 || setuid(nobody) != 0)
            return cannot_switch_user;
        return body();
    }));
}

#define RUN_AS_NOBODY(group, ...)                                                            \
    do {                                                                                     \
        int status = as_nobody(group, __VA_ARGS__);                                          \
        if (status == cannot_switch_user) GTEST_SKIP() << "cannot switch to uid " << nobody; \
        ASSERT_EQ(status, 0) << "setting up as uid " << nobody;                              \
    } while (0)

int lock_value(int key) {
    int id = semget(key, 1, 0);
    return id < 0 ? -1 : semctl(id, 0, GETVAL);
}

int read_attached() {
    auto table = fwtest::make_image<br_device_info_table>();
    return shared_br_device_detect_read_device_info_table_from_shared_momory(table.get());
}

int add_satellite() {
    return shared_br_device_detect_set_known_satellite_info_to_shared_memory("02:00:00:00:00:01");
}

const std::string attach_failure_line =
    "****shared_br_device_detect_read_device_info_table_from_shared_momory(";

// ---- the build's mode bits

TEST(IpcMode, SegmentsAndLocksAreMadeWithTheBuildsMode) {
    ASSERT_EQ(wynshm_init(attached_key, attached_size), 0);
    shmid_ds segment{};
    ASSERT_EQ(shmctl(shmget(attached_key, 0, 0), IPC_STAT, &segment), 0);
    EXPECT_EQ(segment.shm_perm.mode & 0777, FWSHARED_IPC_MODE);
    semid_ds lock{};
    ASSERT_EQ(semctl(semget(attached_key, 1, 0), 0, IPC_STAT, &lock), 0);
    EXPECT_EQ(lock.sem_perm.mode & 0777, FWSHARED_IPC_MODE);
}

// ---- a lock left taken for good

struct frozen_case {
    const char *name;
    int key;
    std::function<int()> call;
    const char *console;  // what the call writes on the console ("" for nothing)
};

void PrintTo(const frozen_case &c, std::ostream *out) { *out << c.name; }

const frozen_case frozen_cases[] = {
    {"whole_table_read", attached_key, read_attached, ""},
    {"in_place_update", satellite_key, add_satellite, ""},
    {"startup", attached_key, [] { return shared_br_device_detect_init(); }, ""},
    {"tolm_lock_shm", attached_key, [] { return tolm_lock_shm(attached_key, -1); },
     "KAVL Debug: Got -1 when calling semop!!(key=0x11223344) \n"},
};

class FrozenLock : public testing::TestWithParam<frozen_case> {};

// Another user who may use the lock (with the default mode anyone, with 0660 one of the group)
// takes it without SEM_UNDO and exits: nothing will ever give it back. Every call that needs the
// lock gives up after the bound with -1.
TEST_P(FrozenLock, CallsFailAfterTheBound) {
    if (!build_mode_gives(0060))
        GTEST_SKIP() << "with this mode no other user can take a lock";
    const frozen_case &c = GetParam();
    ASSERT_EQ(wynshm_init(c.key, 143368), 0);  // large enough for either table
    const int key = c.key;
    RUN_AS_NOBODY(getgid(), [key] {
        int id = semget(key, 1, 0);
        sembuf take{0, -1, 0};
        return id >= 0 && semop(id, &take, 1) == 0 ? 0 : 1;
    });
    ASSERT_EQ(lock_value(c.key), 0);
    fwtest::clear_console();

    long elapsed_ms = 0;
    EXPECT_EQ(timed(c.call, elapsed_ms), -1);
    EXPECT_GE(elapsed_ms, bound_ms * 9 / 10);
    EXPECT_LT(elapsed_ms, 2 * bound_ms + 3000);
    EXPECT_EQ(fwtest::console_text(), c.console);
}

INSTANTIATE_TEST_SUITE_P(EveryKindOfTake, FrozenLock, testing::ValuesIn(frozen_cases),
                         [](const testing::TestParamInfo<frozen_case> &p) {
                             return std::string(p.param.name);
                         });

// ---- a lock set made but never made free

// The process that made the set was killed before its first operation. The next openers wait for
// it up to the bound, then make the lock free; many at once still end with one lock.
TEST(HalfCreatedLock, OpenersRecoverItAndItStillExcludes) {
    ASSERT_GE(semget(attached_key, 1, IPC_CREAT | IPC_EXCL | 0666),
              0);  // value 0, never operated on
    int segment = shmget(attached_key, attached_size, IPC_CREAT | 0666);
    ASSERT_GE(segment, 0);

    constexpr int processes = 8, rounds = 50;
    std::vector<pid_t> children;
    for (int p = 0; p < processes; ++p) {
        children.push_back(fwtest::spawn([segment] {
            auto *counter = static_cast<volatile int *>(shmat(segment, nullptr, 0));
            for (int r = 0; r < rounds; ++r) {
                if (tolm_lock_shm(attached_key, -1) != 0) return 1;
                int seen = counter[0];
                if (r % 8 == 0) usleep(50);
                counter[0] = seen + 1;
                if (tolm_lock_shm(attached_key, 1) != 0) return 1;
            }
            return 0;
        }));
    }
    long elapsed_ms = 0;
    timed(
        [&] {
            for (pid_t child : children) EXPECT_EQ(fwtest::wait_for(child), 0);
            return 0;
        },
        elapsed_ms);
    EXPECT_GE(elapsed_ms, bound_ms * 9 / 10);  // they did wait for the creator first

    auto *counter = static_cast<int *>(shmat(segment, nullptr, 0));
    EXPECT_EQ(counter[0], processes * rounds);
    shmdt(counter);
    EXPECT_EQ(lock_value(attached_key), 1);
    EXPECT_EQ(read_attached(), 0);
}

// ---- objects another user made under the library's keys

struct squat_case {
    const char *name;
    std::function<int()> squat;  // run as the other user (or as root for `own`)
    bool own;                    // made by this user: refused for its size alone
    bool lock;                   // the lock is squatted (else the segment)
};

void PrintTo(const squat_case &c, std::ostream *out) { *out << c.name; }

int make_lock(int value) {
    int id = semget(attached_key, 1, IPC_CREAT | IPC_EXCL | 0666);
    if (id < 0) return 1;
    sembuf raise{0, static_cast<short>(value), 0};
    return value == 0 || semop(id, &raise, 1) == 0 ? 0 : 1;
}

int make_segment(std::size_t size) {
    return shmget(attached_key, size, IPC_CREAT | IPC_EXCL | 0666) >= 0 ? 0 : 1;
}

// Made by this (the other) user, then handed to root with IPC_SET: its creator stays this user,
// who can still change it (reset the lock, write the table).
int hand_to_root(bool lock) {
    if (lock) {
        int id = semget(attached_key, 1, IPC_CREAT | IPC_EXCL | 0666);
        sembuf raise{0, 1, 0};
        semid_ds status{};
        if (id < 0 || semop(id, &raise, 1) != 0 || semctl(id, 0, IPC_STAT, &status) != 0) return 1;
        status.sem_perm.uid = 0;
        status.sem_perm.gid = 0;
        return semctl(id, 0, IPC_SET, &status) == 0 ? 0 : 1;
    }
    int id = shmget(attached_key, attached_size, IPC_CREAT | IPC_EXCL | 0666);
    shmid_ds status{};
    if (id < 0 || shmctl(id, IPC_STAT, &status) != 0) return 1;
    status.shm_perm.uid = 0;
    status.shm_perm.gid = 0;
    return shmctl(id, IPC_SET, &status) == 0 ? 0 : 1;
}

const squat_case squat_cases[] = {
    {"lock_handed_to_root", [] { return hand_to_root(true); }, false, true},
    {"segment_handed_to_root", [] { return hand_to_root(false); }, false, false},
    {"lock_at_0", [] { return make_lock(0); }, false, true},
    {"lock_at_1", [] { return make_lock(1); }, false, true},
    {"segment_of_the_tables_size", [] { return make_segment(attached_size); }, false, false},
    {"segment_of_1_byte", [] { return make_segment(1); }, false, false},
    {"own_segment_of_1_byte", [] { return make_segment(1); }, true, false},
};

class SquattedKey : public testing::TestWithParam<squat_case> {};

// Start-up refuses what it cannot trust or use, at once, and still makes the other segments;
// table calls on the key fail at once too.
TEST_P(SquattedKey, StartUpAndTableCallsRefuseItWithoutWaiting) {
    const squat_case &c = GetParam();
    if (c.own) {
        ASSERT_EQ(c.squat(), 0);
    } else {
        RUN_AS_NOBODY(nobody, c.squat);
    }
    // So that table calls get as far as the lock, the segment is there when the lock is squatted.
    if (c.lock) {
        ASSERT_GE(shmget(attached_key, attached_size, IPC_CREAT | 0666), 0);
    }

    long elapsed_ms = 0;
    testing::internal::CaptureStdout();
    int started = timed(shared_br_device_detect_init, elapsed_ms);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(started, -1);
    // Refused without waiting the bound out; the start-up also runs mknod and insmod first, which
    // take seconds on an emulated ARM board, so only the wait itself is ruled out here.
    EXPECT_LT(elapsed_ms, bound_ms * 4 / 5);
    EXPECT_EQ(out, c.lock ? "" : "wynshm_create ");
    void *satellites = wynshm_map(satellite_key, sizeof(br_known_satellite_table));
    EXPECT_NE(satellites, nullptr);
    if (satellites) wynshm_unmap(satellites);

    fwtest::clear_console();
    EXPECT_EQ(timed(read_attached, elapsed_ms), -1);
    EXPECT_LT(elapsed_ms, bound_ms / 2);
    EXPECT_EQ(fwtest::console_text().rfind(attach_failure_line, 0) == 0, !c.lock)
        << fwtest::console_text();
    if (c.lock) {
        EXPECT_EQ(timed([] { return tolm_lock_shm(attached_key, -1); }, elapsed_ms), -1);
        EXPECT_LT(elapsed_ms, bound_ms / 2);
    }
}

INSTANTIATE_TEST_SUITE_P(Squats, SquattedKey, testing::ValuesIn(squat_cases),
                         [](const testing::TestParamInfo<squat_case> &p) {
                             return std::string(p.param.name);
                         });


// ---- a lock value set by another user

// Counts the console lines that tell of a forged value of the attached segment's lock.
std::size_t forged_value_lines() {
    const std::string console = fwtest::console_text();
    const std::string line = "KAVL Debug: lock of key 0x11223344 held the value ";
    std::size_t count = 0;
    for (std::size_t at = console.find(line); at != std::string::npos;
         at = console.find(line, at + 1))
        ++count;
    return count;
}

int set_lock_value(int value) {
    int id = semget(attached_key, 1, 0);
    return id >= 0 && semctl(id, 0, SETVAL, value) == 0 ? 0 : 1;
}

// Another user who may alter the lock sets its value to 5 (free) or to 3 (while root holds it):
// five holders could be in at once. The next take leaves 0 and the next release 1, so the lock
// excludes again at once; the console tells it once for the key, however often it comes back.
TEST(ForgedLockValue, IsPutBackByTheNextTakeOrReleaseAndToldOnce) {
    if (!build_mode_gives(0060))
        GTEST_SKIP() << "with this mode no other user can alter a lock";
    ASSERT_EQ(wynshm_init(attached_key, attached_size), 0);
    fwtest::clear_console();
    RUN_AS_NOBODY(getgid(), [] { return set_lock_value(5); });
    ASSERT_EQ(tolm_lock_shm(attached_key, -1), 0);
    EXPECT_EQ(lock_value(attached_key), 0) << "another holder could take it now";
    RUN_AS_NOBODY(getgid(), [] { return set_lock_value(3); });  // while root holds it
    ASSERT_EQ(tolm_lock_shm(attached_key, 1), 0);
    EXPECT_EQ(lock_value(attached_key), 1);

    RUN_AS_NOBODY(getgid(), [] { return set_lock_value(5); });
    EXPECT_EQ(read_attached(), 0);  // the table calls' own take and release
    EXPECT_EQ(lock_value(attached_key), 1);
    EXPECT_EQ(forged_value_lines(), 1u) << fwtest::console_text();
}

// ---- objects of a wider mode than the build's

constexpr int wider_mode = 0777;

// Root made the key's lock and segment with a wider mode (an older build did): the next call
// narrows both to the build's mode, and the other user keeps only what that mode gives. Before
// that, the other user's own calls refuse them: that user cannot narrow them.
TEST(WiderMode, RootsObjectsAreNarrowedByRootAndRefusedByOthers) {
    if (FWSHARED_IPC_MODE == wider_mode) GTEST_SKIP() << "no mode is wider than this build's";
    int lock = semget(attached_key, 1, IPC_CREAT | IPC_EXCL | wider_mode);
    ASSERT_GE(lock, 0);
    sembuf raise{0, 1, 0};
    ASSERT_EQ(semop(lock, &raise, 1), 0);
    int segment = shmget(attached_key, attached_size, IPC_CREAT | IPC_EXCL | wider_mode);
    ASSERT_GE(segment, 0);

    RUN_AS_NOBODY(getgid(), [] {
        return read_attached() == -1 && wynshm_map(attached_key, attached_size) == nullptr ? 0 : 1;
    });
    EXPECT_EQ(read_attached(), 0);
    semid_ds lock_status{};
    ASSERT_EQ(semctl(lock, 0, IPC_STAT, &lock_status), 0);
    EXPECT_EQ(lock_status.sem_perm.mode & 0777, FWSHARED_IPC_MODE);
    shmid_ds segment_status{};
    ASSERT_EQ(shmctl(segment, IPC_STAT, &segment_status), 0);
    EXPECT_EQ(segment_status.shm_perm.mode & 0777, FWSHARED_IPC_MODE);

    // What the other user can still do is what the build's mode gives any other user.
    const bool others_may_write = build_mode_gives(0006);
    RUN_AS_NOBODY(nobody, [others_may_write] {
        int id = shmget(attached_key, 0, 0);
        void *address = id < 0 ? reinterpret_cast<void *>(-1) : shmat(id, nullptr, 0);
        bool attached = address != reinterpret_cast<void *>(-1);
        if (attached) shmdt(address);
        return attached == others_may_write ? 0 : 1;
    });
}

}  // namespace
