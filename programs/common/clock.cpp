// SPDX-License-Identifier: MIT
#include "clock.h"

#include "common/pause.h"

namespace programs {

// Turns the library's monotonic time into fractional seconds, and pauses into whole microseconds:
// 0.25 becomes 250000, and less than one microsecond becomes 0.
double seconds_now() {
    const timespec now = fw::monotonic_now();
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

void pause_seconds(double seconds) {
    fw::pause_microseconds(static_cast<long long>(seconds * 1e6));
}

}  // namespace programs
