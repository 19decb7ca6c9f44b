// SPDX-License-Identifier: MIT
// What the tests of the detector and of fwctl share about the daemon process.
#pragma once

#include <unistd.h>

#include "sandbox.h"

namespace fwtest {

// Asks cond every 100 ms, for up to `tenths` tenths of a second.
template <typename Cond>
bool eventually(Cond cond, int tenths = 150) {
    for (int i = 0; i < tenths; ++i) {
        if (cond()) return true;
        usleep(100000);
    }
    return cond();
}

// A process named device_detect_d is running (what killall would signal).
inline bool detector_running() { return shell("pidof device_detect_d >/dev/null") == 0; }

}  // namespace fwtest
