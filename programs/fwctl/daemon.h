// SPDX-License-Identifier: MIT
// The detection daemon as fwctl sees it: its processes, its pid file, the scan-done marker.
#pragma once

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace fwctl {

inline constexpr const char *daemon_name = "device_detect_d";
inline constexpr const char *scan_done_marker = "/tmp/device_detect/scanDone";
inline constexpr const char *daemon_pid_file = "/tmp/device_detect_d/pid";

// The processes named device_detect_d (what killall signals: by command name or argv[0]).
std::vector<pid_t> daemon_processes();

// The pid in the daemon's pid file (written once it takes requests), if any.
std::optional<pid_t> ready_daemon();

// The result in the scan-done marker, if the marker is there and holds a number.
std::optional<long> scan_result();

}  // namespace fwctl
