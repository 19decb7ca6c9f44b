// SPDX-License-Identifier: MIT
// Where the agent stand-in keeps its own files and where it records what it was asked, shared by
// the control program and the broker library.
#pragma once

namespace bdagent {

// The agent's own files, inside its installation (gone when the folder is removed).
inline constexpr const char *control_program = "/opt/bitdefender/bin/bd";
inline constexpr const char *release_file = "/opt/bitdefender/bitdefender-release";
inline constexpr const char *run_directory = "/opt/bitdefender/var";
inline constexpr const char *pid_file = "/opt/bitdefender/var/bd.pid";
inline constexpr const char *socket_path = "/opt/bitdefender/var/agent.sock";

// The stand-in's records for tests and the demo: one line per event.
inline constexpr const char *records_directory = "/run/bdagent";
inline constexpr const char *control_log =
    "/run/bdagent/control.log";  // "start", "stop", "agent PID"
inline constexpr const char *broker_log =
    "/run/bdagent/broker.log";  // "init 0", "version -1", "uninit"
// Words in this file make the broker fail: "init" (bd_box_init), "version" (the version query).
inline constexpr const char *fault_file = "/run/bdagent/fault";

}  // namespace bdagent
