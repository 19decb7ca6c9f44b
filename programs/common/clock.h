// SPDX-License-Identifier: MIT
// The programs' clock: seconds on the library's monotonic clock, and pauses through its pause.
#pragma once

namespace programs {

// Monotonic seconds (common/pause.h's clock).
double seconds_now();

// Sleeps `seconds` (a signal does not cut it short).
void pause_seconds(double seconds);

// Polls `done()` every `poll_seconds` until it holds (true) or `limit` seconds have passed
// (false).
template <typename Done>
bool wait_until(double limit, double poll_seconds, Done &&done) {
    const double deadline = seconds_now() + limit;
    while (!done()) {
        if (seconds_now() > deadline) return false;
        pause_seconds(poll_seconds);
    }
    return true;
}

}  // namespace programs
