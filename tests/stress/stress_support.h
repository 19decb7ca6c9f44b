// SPDX-License-Identifier: MIT
// Groups of real processes for the stress tests: a board in shared anonymous memory where they
// count what they did and what they found wrong (it survives a process killed by SIGKILL), a
// deadline, waits that fail instead of hanging, and self-checking table images.
#pragma once

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <functional>
#include <sys/mman.h>
#include <sys/sem.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "fwshared.h"
#include "sandbox.h"

namespace fwstress {

using clock = std::chrono::steady_clock;

// How long each group works: long enough to meet often, short enough for the suite.
inline constexpr auto work_time = std::chrono::milliseconds(1500);

// What processes report. Counters only grow; `stop` asks every process to finish.
struct board {
    std::atomic<int> stop;
    std::atomic<long> done[4];    // operations of each kind, per test's own meaning
    std::atomic<long> faults[4];  // violations of each kind
    std::atomic<std::uint32_t> last_seen[64]
                                        [16];  // per reader and writer: the last generation seen
};

// The board, shared with every child forked afterwards; unmapped at the end of the test.
class shared_board {
public:
    shared_board()
        : board_(static_cast<board *>(mmap(nullptr, sizeof(board), PROT_READ | PROT_WRITE,
                                           MAP_SHARED | MAP_ANONYMOUS, -1, 0))) {
        std::memset(static_cast<void *>(board_), 0, sizeof(board));
    }
    ~shared_board() { munmap(board_, sizeof(board)); }
    shared_board(const shared_board &) = delete;
    shared_board &operator=(const shared_board &) = delete;
    board *operator->() const { return board_; }
    board &operator*() const { return *board_; }

private:
    board *board_;
};

// Children spawned for one test; waited for with a deadline.
class process_group {
public:
    ~process_group() { kill_all(); }

    pid_t spawn(const std::function<int()> &body) {
        pid_t pid = fwtest::spawn([&] {
            // Children print the lock's EINTR notes; the test's output should not drown in them.
            if (FILE *null = std::freopen("/dev/null", "w", stdout)) (void)null;
            return body();
        });
        pids_.push_back(pid);
        return pid;
    }

    std::vector<pid_t> &pids() { return pids_; }

    // Waits for every child up to `limit`; false when one was still running then (it is killed).
    // `statuses` receives each child's exit status (128 + signal).
    bool wait_all(std::chrono::milliseconds limit, std::vector<int> &statuses) {
        auto end = clock::now() + limit;
        statuses.assign(pids_.size(), -1);
        std::size_t left = pids_.size();
        while (left > 0 && clock::now() < end) {
            for (std::size_t i = 0; i < pids_.size(); ++i) {
                if (statuses[i] != -1) continue;
                int status = 0;
                pid_t ended = waitpid(pids_[i], &status, WNOHANG);
                if (ended != pids_[i]) continue;
                statuses[i] = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                --left;
            }
            if (left > 0) usleep(2000);
        }
        if (left > 0) {
            for (std::size_t i = 0; i < pids_.size(); ++i)
                if (statuses[i] == -1) kill(pids_[i], SIGKILL);
        }
        forget_finished(statuses);
        return left == 0;
    }

    void kill_all() {
        for (pid_t pid : pids_) kill(pid, SIGKILL);
        for (pid_t pid : pids_) waitpid(pid, nullptr, 0);
        pids_.clear();
    }

private:
    void forget_finished(const std::vector<int> &statuses) {
        std::vector<pid_t> running;
        for (std::size_t i = 0; i < pids_.size(); ++i)
            if (statuses[i] == -1) running.push_back(pids_[i]);
        for (pid_t pid : running) waitpid(pid, nullptr, 0);  // killed above
        pids_.clear();
    }

    std::vector<pid_t> pids_;
};

// Runs until the board says stop, or until the work time is over and this process has worked at
// least twice: on a slow machine a process that got its turn late still does its share, so that
// the counts the tests check (more than one operation per process) say the processes met.
inline bool keep_going(const board &b, clock::time_point end) {
    static long rounds = 0;  // this process's own: every worker is a child of its own
    ++rounds;
    return !b.stop.load() && (clock::now() < end || rounds <= 2);
}

// Everyone started: every child runs `work_time`, then the group is waited for; each child must
// end on its own within 10 s of that and exit 0.
inline void finish(process_group &group, board &b) {
    std::vector<int> statuses;
    bool all_ended =
        group.wait_all(std::chrono::milliseconds(work_time) + std::chrono::seconds(10), statuses);
    b.stop = 1;
    EXPECT_TRUE(all_ended) << "a process hung";
    for (int status : statuses) EXPECT_EQ(status, 0);
}

// The semaphore value of a segment's lock: 1 when free.
inline int lock_value(int key) {
    int id = semget(key, 1, 0666);
    return id < 0 ? -1 : semctl(id, 0, GETVAL);
}
// Processes waiting for the lock.
inline int lock_waiters(int key) {
    int id = semget(key, 1, 0666);
    return id < 0 ? -1 : semctl(id, 0, GETNCNT);
}

// Whether the key's lock still excludes: `processes` processes each add 1 to a counter at the
// start of the segment `rounds` times, under the lock taken with tolm_lock_shm, and none of the
// additions is lost. The segment's first word is overwritten.
inline bool lock_excludes(int key, int size, int processes = 8, int rounds = 200) {
    auto *counter = static_cast<volatile int *>(wynshm_map(key, size));
    if (!counter) return false;
    *counter = 0;
    process_group counting;
    for (int p = 0; p < processes; ++p) {
        counting.spawn([&] {
            for (int r = 0; r < rounds; ++r) {
                if (tolm_lock_shm(key, -1) != 0) return 1;
                int seen = *counter;
                if (r % 8 == 0) sched_yield();
                *counter = seen + 1;
                if (tolm_lock_shm(key, 1) != 0) return 1;
            }
            return 0;
        });
    }
    std::vector<int> statuses;
    bool excluded = counting.wait_all(std::chrono::seconds(20), statuses);
    for (int status : statuses) excluded = excluded && status == 0;
    excluded = excluded && *counter == processes * rounds;
    wynshm_unmap(const_cast<int *>(counter));
    return excluded;
}

// ---- self-checking images
// Every 32-bit word of an image of a given generation is a function of the generation and of its
// position, so a reader knows the generation from any word and finds any word of another one (a
// torn copy, a shifted copy, a partial one).
inline std::uint32_t pattern_word(std::uint32_t generation, std::size_t index) {
    return generation ^ (static_cast<std::uint32_t>(index) * 0x9E3779B9u);
}

inline void fill_image(void *image, std::size_t size, std::uint32_t generation) {
    auto *words = static_cast<std::uint32_t *>(image);
    for (std::size_t i = 0; i < size / 4; ++i) words[i] = pattern_word(generation, i);
}

// The image's generation, or false when its words belong to more than one.
inline bool image_generation(const void *image, std::size_t size, std::uint32_t &generation) {
    const auto *words = static_cast<const std::uint32_t *>(image);
    generation = words[0] ^ pattern_word(0, 0);
    for (std::size_t i = 1; i < size / 4; ++i)
        if (words[i] != pattern_word(generation, i)) return false;
    return true;
}

// Generation numbers: writer in the top byte, its iteration below (from 1, so 0 is "none yet").
inline std::uint32_t generation_of(int writer, std::uint32_t iteration) {
    return (static_cast<std::uint32_t>(writer) << 24) | (iteration & 0xFFFFFFu);
}
inline int writer_of(std::uint32_t generation) { return static_cast<int>(generation >> 24); }

}  // namespace fwstress
