// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "common/pause.h"

namespace {

constexpr long long interval_us = 100000;

// Where the pacer's next turn lies, in microseconds after `from`.
long long turn_after(const fw::pacer &pacing, const timespec &from) {
    return fw::microseconds_between(from, pacing.pause_end());
}

TEST(Pacer, QuickWorkKeepsTheCadenceAndHeldUpWorkPushesTheNextTurn) {
    fw::pacer pacing(interval_us);

    // Work that ends at once: the next turn is one interval after the event, not after the work.
    // The caller may be preempted anywhere here: the turn is bounded by the looks at the clock
    // around the calls, not by a time a fast machine keeps.
    const timespec first = fw::monotonic_now();
    pacing.event();
    pacing.finished();
    const timespec done = fw::monotonic_now();
    EXPECT_GE(turn_after(pacing, first), interval_us);
    EXPECT_LE(turn_after(pacing, done), interval_us);

    // Work held up past half an interval: the next turn is a whole interval after it ended.
    pacing.pause();
    pacing.event();
    fw::pause_microseconds(interval_us * 6 / 10);
    const timespec ended = fw::monotonic_now();
    pacing.finished();
    EXPECT_GE(turn_after(pacing, ended), interval_us);
}

TEST(Pacer, FinishedBeforeAnyEventChangesNothing) {
    fw::pacer pacing(interval_us);
    pacing.finished();
    const timespec before = fw::monotonic_now();
    pacing.pause();  // at once: no event yet
    EXPECT_LT(fw::microseconds_between(before, fw::monotonic_now()), interval_us / 2);
}

}  // namespace
