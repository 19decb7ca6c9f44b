// The scan handshake with the detection daemon: a request is SIGUSR1 to the daemon, the answer is
// the scan-done marker file. The marker is the only shared state; nothing here holds any.

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "common/command.h"
#include "common/files.h"
#include "fwshared.h"

namespace {

// The directory is the daemon's; it is not created here.
constexpr const char *scan_done_marker = "/tmp/device_detect/scanDone";
constexpr useconds_t pause_us = 100000;
constexpr long long pauses_per_second = 10;

bool marker_exists() { return access(scan_done_marker, F_OK) == 0; }

// The outcome of the commands is not examined: a daemon that is not running never answers, and
// the requester's wait runs into its timeout.
using fw::run_fixed_command;

}  // namespace

extern "C" {

int shared_br_device_detect_do_lan_scan(void) {
    // Deleted first, so that the marker of an earlier scan cannot be taken for this one.
    unlink(scan_done_marker);
    run_fixed_command("killall -SIGUSR1 device_detect_d");
    return 0;
}

int shared_br_device_detect_is_scan_done(void) { return marker_exists() ? 1 : 0; }

int shared_br_device_detect_set_scan_result(int result) {
    fw::unique_file marker = fw::open_file(scan_done_marker, "w", __func__);
    if (marker) std::fprintf(marker.get(), "%d", result);
    return 0;
}

int shared_br_device_detect_wait_until_scan_done(int seconds) {
    const long long limit = pauses_per_second * seconds;
    int pauses = 0;
    for (;;) {
        if (marker_exists()) return pauses;
        ++pauses;
        usleep(pause_us);
        if (pauses > limit) return -1;
    }
}

int shared_br_device_detect_start_userspace_daemon(void) {
    run_fixed_command("device_detect_d &");
    return 0;
}

int shared_br_device_detect_stop_userspace_daemon(void) {
    run_fixed_command("killall device_detect_d");
    return 0;
}

}  // extern "C"
