// SPDX-License-Identifier: MIT
#include <csignal>
#include <cstring>
#include <ctime>
#include <sys/shm.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "fwshared.h"
#include "sandbox.h"

namespace {

// Exercises the shared memory primitives and the lock that goes with a key, first from one process
// and then from several at once. A test creates a segment with init, maps it, works on the bytes
// and unmaps it; code that shares data between processes takes the lock with -1 before mapping and
// gives it back with 1 after unmapping. Several tests use this one key and one of them expects no
// segment under it, so a test must start without what the others left.
constexpr int key = 0x5EED0001;

// gtest allows one stdout capture at a time, so body must not start another. Results leave body
// through the references its lambda holds, because the return value here is the printed text.
std::string captured_stdout(const std::function<void()> &body) {
    testing::internal::CaptureStdout();
    body();
    return testing::internal::GetCapturedStdout();
}

TEST(Segments, FirstInitCreatesZeroFilledSecondKeepsContents) {
    ASSERT_EQ(wynshm_init(key, 4096), 0);
    auto *bytes = static_cast<unsigned char *>(wynshm_map(key, 4096));
    ASSERT_NE(bytes, nullptr);
    for (int i = 0; i < 4096; ++i) ASSERT_EQ(bytes[i], 0) << i;
    std::memset(bytes, 0xAB, 4096);
    ASSERT_EQ(wynshm_unmap(bytes), 0);

    // Unmapping only detaches a System V segment, it does not remove it. These two calls therefore
    // meet a segment full of 0xAB, and a version that cleared on every init would fail the checks
    // below.
    ASSERT_EQ(wynshm_init(key, 4096), 0);
    ASSERT_EQ(wynshm_init(key, 100), 0);  // smaller than the segment: it exists, that is enough
    bytes = static_cast<unsigned char *>(wynshm_map(key, 4096));
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(bytes[0], 0xAB);
    EXPECT_EQ(bytes[4095], 0xAB);
    wynshm_unmap(bytes);
}

TEST(Segments, ExistingSegmentAskedForWithLargerSizeFails) {
    ASSERT_EQ(wynshm_init(key, 104), 0);
    int result = 0;
    // shmget opens an existing segment for any size up to its own and fails for a larger one:
    // 143368 against 104 gives -1, while 100 against 4096 succeeds in the test above.
    EXPECT_EQ(captured_stdout([&] { result = wynshm_init(key, 143368); }), "wynshm_create ");
    EXPECT_EQ(result, -1);
    EXPECT_EQ(wynshm_map(key, 143368), nullptr);
    // The lock was given back: the segment stays usable.
    EXPECT_EQ(wynshm_clear(key, 104), 0);
}

TEST(Segments, MissingSegmentCannotBeMappedOrCleared) {
    EXPECT_EQ(wynshm_map(key, 16), nullptr);
    EXPECT_EQ(wynshm_clear(key, 16), -1);
    EXPECT_EQ(wynshm_unmap(reinterpret_cast<void *>(0x1000)), -1);
}

TEST(Segments, ClearZeroesEveryByte) {
    ASSERT_EQ(wynshm_init(key, 10248), 0);
    auto *bytes = static_cast<unsigned char *>(wynshm_map(key, 10248));
    std::memset(bytes, 0x5A, 10248);
    // The mapping made before the clear stays attached, so the zeros read below show that the
    // segment itself was cleared and not a copy.
    ASSERT_EQ(wynshm_clear(key, 10248), 0);
    for (int i = 0; i < 10248; ++i) ASSERT_EQ(bytes[i], 0) << i;
    wynshm_unmap(bytes);
}

// The kernel numbers segments in the order they are made: start-up makes the five in this order,
// each of its table's size.
TEST(Segments, StartUpCreatesTheFiveInOrderWithTheirSizes) {
    ASSERT_EQ(shared_br_device_detect_init(), 0);
    // The rows follow creation order and not key order: 0x11223348 comes before 0x11223347.
    const struct {
        int key;
        std::size_t size;
    } order[] = {{0x11223344, 143368},
                 {0x11223345, 32772},
                 {0x11223346, 32772},
                 {0x11223348, 10248},
                 {0x11223347, 104}};
    int previous = -1;
    for (const auto &expected : order) {
        // Size 0 and no IPC_CREAT make this a pure lookup: it accepts a segment of any size and
        // fails if there is none, so the test cannot create what it is checking for.
        int id = shmget(expected.key, 0, 0);
        ASSERT_GE(id, 0) << std::hex << expected.key;
        shmid_ds status{};
        ASSERT_EQ(shmctl(id, IPC_STAT, &status), 0);
        EXPECT_EQ(status.shm_segsz, expected.size) << std::hex << expected.key;
        EXPECT_GT(id, previous) << std::hex << expected.key << " made out of order";
        previous = id;
    }
}

// Key 0 is IPC_PRIVATE, for which the kernel makes a new object on each call that no other process
// can find by key. The refusal must also leave the console text empty.
TEST(Segments, KeyZeroIsRefusedByEveryPrimitive) {
    EXPECT_EQ(tolm_lock_shm(0, -1), -1);
    EXPECT_EQ(tolm_lock_shm(0, 1), -1);
    EXPECT_EQ(wynshm_init(0, 64), -1);
    EXPECT_EQ(wynshm_map(0, 64), nullptr);
    EXPECT_EQ(wynshm_clear(0, 64), -1);
    EXPECT_EQ(fwtest::console_text(), "");
}

// Many processes incrementing one counter in a segment under the lock never lose an increment.
TEST(Segments, LockSerialisesProcesses) {
    ASSERT_EQ(wynshm_init(key, 64), 0);
    constexpr int processes = 6, rounds = 200;
    std::vector<pid_t> children;
    for (int p = 0; p < processes; ++p) {
        children.push_back(fwtest::spawn([] {
            for (int r = 0; r < rounds; ++r) {
                if (tolm_lock_shm(key, -1) != 0) return 1;
                auto *counter = static_cast<volatile int *>(wynshm_map(key, 64));
                int seen = *counter;
                // Sleeping between the read and the write in rounds 0, 16, up to 192 widens the
                // gap in which an unlocked process would overwrite another's increment. The sum
                // below would then fall short of 6 * 200 = 1200.
                if (r % 16 == 0) usleep(100);
                *counter = seen + 1;
                wynshm_unmap(const_cast<int *>(counter));
                if (tolm_lock_shm(key, 1) != 0) return 1;
            }
            return 0;
        }));
    }
    for (pid_t child : children) EXPECT_EQ(fwtest::wait_for(child), 0);
    auto *counter = static_cast<int *>(wynshm_map(key, 64));
    EXPECT_EQ(*counter, processes * rounds);
    wynshm_unmap(counter);
}

TEST(Segments, HolderKilledGivesTheLockBack) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t holder = fwtest::spawn([&] {
        if (tolm_lock_shm(key, -1) != 0) return 1;
        char byte = 'x';
        if (write(ready[1], &byte, 1) != 1) return 1;
        pause();
        return 0;
    });
    char byte;
    // Blocks until the child has the lock; killing it earlier would prove nothing about a held
    // lock.
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    kill(holder, SIGKILL);
    EXPECT_EQ(fwtest::wait_for(holder), 128 + SIGKILL);
    alarm(10);  // a lock that stayed taken fails the test instead of hanging it
    // The child died without its release call, so this take succeeds only if the kernel undoes the
    // semaphore operation when a process ends, as SEM_UNDO asks.
    EXPECT_EQ(tolm_lock_shm(key, -1), 0);
    EXPECT_EQ(tolm_lock_shm(key, 1), 0);
    alarm(0);
}

// An empty handler is needed: the default action of SIGALRM would end the process, and an ignored
// signal would not interrupt semop.
void ignore_alarm(int) {}

// A holder keeps the lock for a while; the waiter is interrupted by a signal meanwhile.
struct InterruptedTake : testing::Test {
    // The times must keep their order. The holder sleeps 400 ms and the signal comes after 100 ms,
    // so the test body is already waiting when it is interrupted, and a retry still has about 300
    // ms to wait.
    void SetUp() override {
        ASSERT_EQ(wynshm_init(0x11223344, sizeof(br_device_info_table)), 0);
        ASSERT_EQ(pipe(ready_), 0);
        holder_ = fwtest::spawn([this] {
            if (tolm_lock_shm(0x11223344, -1) != 0) return 1;
            char byte = 'x';
            if (write(ready_[1], &byte, 1) != 1) return 1;
            usleep(400000);
            auto *shared = static_cast<br_device_info_table *>(
                wynshm_map(0x11223344, sizeof(br_device_info_table)));
            // Written only after the sleep and before the release, so a reader that sees 7 has
            // really waited for the lock.
            shared->count = 7;
            wynshm_unmap(shared);
            return tolm_lock_shm(0x11223344, 1);
        });
        char byte;
        ASSERT_EQ(read(ready_[0], &byte, 1), 1);
        struct sigaction action {};
        action.sa_handler = ignore_alarm;  // no SA_RESTART: semop returns EINTR
        sigaction(SIGALRM, &action, nullptr);
        // The interval stays zero, so the timer fires once and a retried take is not interrupted
        // again.
        itimerval timer{};
        timer.it_value.tv_usec = 100000;
        setitimer(ITIMER_REAL, &timer, nullptr);
    }
    // The holder may still be sleeping when the test body ends. Its exit status is the result of
    // its release, so 0 confirms that too.
    void TearDown() override { EXPECT_EQ(fwtest::wait_for(holder_), 0); }
    int ready_[2];
    pid_t holder_ = -1;
};

TEST_F(InterruptedTake, TableReadRetriesAndSeesTheHoldersWrite) {
    auto *table = static_cast<br_device_info_table *>(calloc(1, sizeof(br_device_info_table)));
    EXPECT_EQ(shared_br_device_detect_read_device_info_table_from_shared_momory(table), 0);
    EXPECT_EQ(table->count, 7);
    free(table);
}

TEST_F(InterruptedTake, ExportedTakeReportsTheInterruption) {
    int result = 0;
    std::string out = captured_stdout([&] { result = tolm_lock_shm(0x11223344, -1); });
    EXPECT_EQ(result, -1);
    EXPECT_EQ(out, "KAVL Debug: Got EINTR when calling semop!!, but still return. \n");
    EXPECT_EQ(fwtest::console_text(), "KAVL Debug: Got -1 when calling semop!!(key=0x11223344) \n");
}

}  // namespace
