// SPDX-License-Identifier: MIT
// The detector's command line. Started by the library as "device_detect_d &", it runs on the
// defaults; every one of them can be set for a LAN that needs other timings.
#pragma once

#include <string>

#include "log.h"

namespace detector {

struct options {
    std::string interface = "br0";
    std::string lease_file = "/tmp/udhcpd.leases";
    int interval_seconds = 60;  // 0: passes only at start and on request
    int pacing_ms = 2;          // the own requests at most one per this many milliseconds
    int tries = 3;              // requests to an address in one pass before it counts as silent
    int backoff_ms = 100;       // before the second try; doubled before each further one
    int listen_ms = 200;        // how long the last try of an address waits for its answer
    int missed_passes = 3;      // a device leaves after this many passes in a row unanswered
    log_level level = log_level::info;
};

struct parsed_options {
    enum class outcome { run, help, error } result = outcome::run;
    options values;
    std::string error;  // for outcome::error: what was wrong, for one line on stderr
};

parsed_options parse_options(int argc, const char *const *argv);

// The text of --help, defaults included.
std::string help_text();

}  // namespace detector
