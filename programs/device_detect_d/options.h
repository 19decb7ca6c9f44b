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
    int subnet_every = 10;  // the subnet is probed on pass 1, 1 + M, 1 + 2M, ...; 0: pass 1 only
    int missed_passes = 3;  // a device leaves after this many passes in a row unanswered
    int listen_ms = 300;    // how long to listen after the last request of a round
    log_level level = log_level::info;

    bool subnet_pass(long pass_number) const;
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
