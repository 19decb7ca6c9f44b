// SPDX-License-Identifier: MIT
#include "common/pause.h"

#include <cerrno>

namespace fw {
namespace {

// Deadlines are absolute times on the monotonic clock, so setting the wall clock does not move
// them. Each pause ends in sleep_until, which calls the installed sleeper. The pacer stores just
// the end of its pause and gets the last turn back by subtracting the interval.
constexpr long long nanoseconds_per_second = 1000000000LL;

}  // namespace

timespec monotonic_now() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now;
}

timespec later_by(const timespec &from, long long microseconds) {
    long long nanoseconds = static_cast<long long>(from.tv_nsec) + microseconds % 1000000 * 1000;
    long long seconds = static_cast<long long>(from.tv_sec) + microseconds / 1000000;
    // Division truncates toward zero, so a negative span can leave a negative remainder: 0.2 s
    // moved by -500000 gives -300000000 ns, which becomes 700000000 with one second less.
    if (nanoseconds < 0) {
        nanoseconds += nanoseconds_per_second;
        --seconds;
    } else if (nanoseconds >= nanoseconds_per_second) {
        nanoseconds -= nanoseconds_per_second;
        ++seconds;
    }
    return timespec{static_cast<time_t>(seconds), static_cast<long>(nanoseconds)};
}

bool earlier(const timespec &a, const timespec &b) {
    return a.tv_sec != b.tv_sec ? a.tv_sec < b.tv_sec : a.tv_nsec < b.tv_nsec;
}

long long microseconds_between(const timespec &a, const timespec &b) {
    return (static_cast<long long>(b.tv_sec) - a.tv_sec) * 1000000 + (b.tv_nsec - a.tv_nsec) / 1000;
}

namespace {

void real_sleep(const timespec &deadline) {
    // An absolute deadline: a sleep resumed after a signal still ends when it should have.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {}
}

sleeper installed_sleeper = real_sleep;

}  // namespace

void set_sleeper(sleeper replacement) { installed_sleeper = replacement ? replacement : real_sleep; }

void sleep_until(const timespec &deadline) { installed_sleeper(deadline); }

void pause_microseconds(long long microseconds) {
    sleep_until(later_by(monotonic_now(), microseconds));
}

void pacer::event() {
    const timespec now = monotonic_now();
    // With an interval of 1000000 and a pause ending at 10.0 s, an event at 10.05 s sets the next
    // end to 11.0 s; one at 10.2 s, or one before 10.0 s, restarts from its own time.
    const bool on_time = started_ && !earlier(now, pause_end_) &&
                         !earlier(later_by(pause_end_, interval_ / 10), now);
    pause_end_ = later_by(on_time ? pause_end_ : now, interval_);
    started_ = true;
}

void pacer::finished() {
    const timespec now = monotonic_now();
    // The turn can lie before the event itself, so lateness that event() accepted counts toward
    // the half interval.
    const timespec turn = later_by(pause_end_, -interval_);
    if (started_ && earlier(later_by(turn, interval_ / 2), now))
        pause_end_ = later_by(now, interval_);
}

void pacer::pause() const {
    if (started_) sleep_until(pause_end_);
}

}  // namespace fw
