// SPDX-License-Identifier: MIT
// The scan handshake with the detection daemon: a request is SIGUSR1 to the daemon, the answer is
// the scan-done marker file. The marker is the only shared state; nothing here holds any.

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/command.h"
#include "common/debug_line.h"
#include "common/files.h"
#include "common/pause.h"
#include "device_detect/detection_directory.h"
#include "fwshared.h"

namespace {

// The directory is the daemon's; it is not created here.
constexpr const char *scan_done_marker = "/tmp/device_detect/scanDone";
constexpr const char *marker_name = "scanDone";
// Anyone may look for the marker and read it; only the detection side writes it. Set whatever the
// caller's umask.
constexpr mode_t marker_mode = 0644;
constexpr long long pause_us = 100000;
constexpr long long pauses_per_second = 10;

bool marker_exists() { return access(scan_done_marker, F_OK) == 0; }

// The outcome of the commands is not examined: a daemon that is not running never answers, and
// the requester's wait runs into its timeout.
using fw::run_fixed_command;

}  // namespace

extern "C" {

int shared_br_device_detect_do_lan_scan(void) {
    bool refused = false;
    fw::unique_fd directory = fw::detection::open_directory(FW_CALL_SITE, refused);
    if (refused) return -1;
    // Deleted first, so that the marker of an earlier scan cannot be taken for this one.
    if (directory) unlinkat(directory.get(), marker_name, 0);
    run_fixed_command("killall -SIGUSR1 device_detect_d");
    return 0;
}

int shared_br_device_detect_is_scan_done(void) { return marker_exists() ? 1 : 0; }

int shared_br_device_detect_set_scan_result(int result) {
    bool refused = false;
    fw::unique_fd directory = fw::detection::open_directory(FW_CALL_SITE, refused);
    if (refused) return -1;
    if (!directory) return 0;
    // Created or truncated as fopen's "w" does, but never through a link, never waiting for a
    // FIFO's reader, and written only when it is a plain file.
    fw::unique_fd marker(
        openat(directory.get(), marker_name,
               O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY,
               marker_mode));
    struct stat info {};
    if (!marker || fstat(marker.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        fw::debug_errno(__func__, "open %s as a plain file", scan_done_marker);
        return 0;
    }
    if ((info.st_mode & 07777) != marker_mode && fchmod(marker.get(), marker_mode) != 0)
        fw::debug_errno(__func__, "give %s the mode %o", scan_done_marker, marker_mode);
    char text[16];
    int length = std::snprintf(text, sizeof text, "%d", result);
    if (!fw::write_all(marker.get(), text, static_cast<std::size_t>(length)))
        fw::debug_errno(__func__, "write %s", scan_done_marker);
    return 0;
}

int shared_br_device_detect_wait_until_scan_done(int seconds) {
    const long long limit = pauses_per_second * seconds;
    // By deadline: the wait gives up `seconds` + 0.1 s after it began, however long the looks took.
    fw::pacer pacing(pause_us);
    int pauses = 0;
    for (;;) {
        if (marker_exists()) return pauses;
        ++pauses;
        pacing.event();
        pacing.pause();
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
