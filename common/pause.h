// SPDX-License-Identifier: MIT
// Pauses on the monotonic clock: sleeping until a deadline, and pacing a series of events by
// deadline. Every wait of the library and of the programs goes through here.
#pragma once

#include <ctime>

namespace fw {

// Now on CLOCK_MONOTONIC.
timespec monotonic_now();

// `from` moved on by `microseconds` (which may be negative).
timespec later_by(const timespec &from, long long microseconds);

// a comes before b.
bool earlier(const timespec &a, const timespec &b);

// From a to b in microseconds (negative when b comes first).
long long microseconds_between(const timespec &a, const timespec &b);

// Sleeps until `deadline` on CLOCK_MONOTONIC; returns at once when it has passed. A signal does
// not cut the sleep short.
void sleep_until(const timespec &deadline);

// The sleep under every pause, the waits' one seam: a program that runs the library's units in
// its own process (a test that counts the pauses of a wait) may put its own in place, which
// must sleep until the deadline too; null puts the real one back. Nothing outside a process
// reaches it: libfwshared.so's pauses always sleep.
using sleeper = void (*)(const timespec &deadline);
void set_sleeper(sleeper replacement);

// Sleeps `microseconds` from now; a signal does not cut the sleep short.
void pause_microseconds(long long microseconds);

// Keeps a series of events (requests going out, looks at a file) one interval apart by
// deadline: each pause ends one interval after the turn of the event before it, so neither the
// work between two events nor the lateness of each wake-up adds up over the series. An event
// that comes more than a tenth of an interval after its turn (a send retried seconds later, a
// busy machine) starts the series anew at its own time: no burst ever makes up for lost time,
// and two events are never less than nine tenths of an interval apart.
class pacer {
public:
    explicit pacer(long long interval_microseconds) : interval_(interval_microseconds) {}

    // An event happens now.
    void event();
    // The event's work (a send) has ended now. Work held up for more than half an interval (the
    // caller preempted between event() and its send, say) counts the next turn from now, so the
    // next event still comes a whole interval after it; shorter work keeps the series' cadence.
    void finished();
    // Sleeps until one interval after the turn of the last event; at once before the first.
    void pause() const;
    // When the pause after the last event ends.
    timespec pause_end() const { return pause_end_; }

private:
    long long interval_;
    bool started_ = false;
    timespec pause_end_{};
};

}  // namespace fw
