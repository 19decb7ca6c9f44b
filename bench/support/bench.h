// SPDX-License-Identifier: MIT
// What every benchmark program shares: measuring an operation against its floor in the same run,
// and the main() that refuses to run outside the sandbox.
//
// A floor is the least work that gives the same result by hand (the same system calls, the same
// library calls of cJSON, the same file writes). The operation and its floor run alternately, one
// right after the other, so both meet the same machine load; the benchmark's time is the
// operation's, and two counters carry the floor ("floor_us", per iteration) and "ratio" (the
// operation's total time over the floor's). `./dev bench` tabulates those.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

namespace fwbench {

using steady = std::chrono::steady_clock;

inline double seconds_between(steady::time_point start, steady::time_point end) {
    return std::chrono::duration<double>(end - start).count();
}

// Times `operation` and `floor` once per iteration, the order swapped every other iteration.
// Register the benchmark with ->UseManualTime(). `prepare`, when given, runs before each of the
// two untimed (to reset what the run consumed, for instance).
template <typename Operation, typename Floor, typename Prepare>
void against_floor(benchmark::State &state, Operation &&operation, Floor &&floor,
                   Prepare &&prepare) {
    double operation_total = 0, floor_total = 0;
    bool floor_first = false;
    for (auto _ : state) {
        auto timed = [&](auto &&work, double &total) {
            prepare();
            auto start = steady::now();
            work();
            double elapsed = seconds_between(start, steady::now());
            total += elapsed;
            return elapsed;
        };
        double elapsed;
        if (floor_first) {
            timed(floor, floor_total);
            elapsed = timed(operation, operation_total);
        } else {
            elapsed = timed(operation, operation_total);
            timed(floor, floor_total);
        }
        floor_first = !floor_first;
        state.SetIterationTime(elapsed);
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["floor_us"] = floor_total / runs * 1e6;
    state.counters["ratio"] = floor_total > 0 ? operation_total / floor_total : 0;
}

template <typename Operation, typename Floor>
void against_floor(benchmark::State &state, Operation &&operation, Floor &&floor) {
    against_floor(state, operation, floor, [] {});
}

// Stops the benchmark with an error when a step that must work did not. False when it failed.
bool require(benchmark::State &state, bool ok, const char *what);

// The body of main(): refuses to run outside the sandbox (the library's fixed paths and segments
// would be this machine's own), then runs the registered benchmarks. `setup` runs first, inside
// the sandbox; a false result ends the program with status 1.
int run(int argc, char **argv, bool (*setup)() = nullptr);

// Writes a whole file (directories made); false when it cannot.
bool write_file(const std::string &path, const std::string &content);

}  // namespace fwbench
