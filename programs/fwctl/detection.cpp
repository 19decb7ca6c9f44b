// SPDX-License-Identifier: MIT
// fwctl start|stop: detection as the firmware starts and ends it.
#include <cstdio>

#include "cli.h"
#include "clock.h"
#include "daemon.h"
#include "fwshared.h"

namespace fwctl {
namespace {

// Starts and stops detection through the library and then polls the process list or pid file until
// the change is visible. Both commands read their single option through parse_timeout_only and
// return early with its status when that is not -1. The library calls give no result that is used
// here; success is judged only by what the polling sees within the time-out.
constexpr long default_timeout = 15;

// Both commands take only --timeout: -1 to go on with `timeout` set, else the exit status.
int parse_timeout_only(const char *command_name, const std::vector<std::string> &args,
                       long &timeout) {
    arguments parsed = parse_arguments(args, {"timeout"}, {});
    if (int done = check_arguments(command_name, parsed, 0, 0); done >= 0) return done;
    // The default is set before the option is looked at, so without --timeout the short-circuit
    // below returns with 15. A value such as 0 or 601 is outside the range and ends in the usage
    // error.
    timeout = default_timeout;
    const std::string *text = parsed.value("timeout");
    if (!text || parse_whole(*text, 1, 600, timeout)) return -1;
    return usage_error(*find_command(command_name), "--timeout takes whole seconds from 1 to 600");
}

// Polled every 50 ms.
template <typename Done>
bool wait_until(long timeout, Done &&done) {
    return programs::wait_until(static_cast<double>(timeout), 0.05, done);
}

int start(const std::vector<std::string> &args) {
    long timeout = 0;
    if (int done = parse_timeout_only("start", args, timeout); done >= 0) return done;
    // Only a daemon that has reported ready ends the command here; one that is still starting goes
    // on to the wait.
    if (std::optional<pid_t> running = ready_daemon()) {
        std::printf("detection is running already: %s pid %d\n", daemon_name,
                    static_cast<int>(*running));
        return exit_ok;
    }
    // A daemon process that exists but is not ready yet is not started a second time: the command
    // just waits for it.
    if (daemon_processes().empty()) {
        // The firmware's order: module, device node and segments first, then the daemon.
        shared_br_device_detect_init();
        shared_br_device_detect_start_userspace_daemon();
    }
    if (!wait_until(timeout, [] { return ready_daemon().has_value(); }))
        return fail(exit_failed, "%s did not report ready within %ld s (see its standard error)",
                    daemon_name, timeout);
    std::printf("detection started: %s pid %d\n", daemon_name, static_cast<int>(*ready_daemon()));
    return exit_ok;
}

int stop(const std::vector<std::string> &args) {
    long timeout = 0;
    if (int done = parse_timeout_only("stop", args, timeout); done >= 0) return done;
    // Must be read before the stop calls, since afterwards a daemon that has ended looks the same
    // as one that never ran.
    const bool was_running = !daemon_processes().empty();
    // Both calls are made even when no daemon was found, so the module is unloaded in that case
    // too.
    shared_br_device_detect_stop_userspace_daemon();
    shared_br_device_detect_deinit();
    if (!wait_until(timeout, [] { return daemon_processes().empty(); }))
        return fail(exit_failed, "%s is still running %ld s after SIGTERM", daemon_name, timeout);
    std::printf(was_running ? "detection stopped\n"
                            : "detection was not running; module unloaded\n");
    return exit_ok;
}

}  // namespace

// A const object at namespace scope is private to its source file by default; extern makes it
// visible to the command list elsewhere.
extern const command start_command = {
    "start", "start detection: module, segments, then the daemon",
    "usage: fwctl start [--timeout SECONDS]\n"
    "Starts detection as the firmware does: shared_br_device_detect_init (device node, module,\n"
    "segments, user-defined known devices from NVRAM), then shared_br_device_detect_start_\n"
    "userspace_daemon (\"device_detect_d &\"), and waits up to SECONDS (default 15) until the\n"
    "daemon takes requests. Nothing is done when it runs already.\n"
    "Exit status: 0 running, 1 the daemon did not report ready, 2 wrong arguments.\n",
    start};

extern const command stop_command = {
    "stop", "stop detection: the daemon, then the module",
    "usage: fwctl stop [--timeout SECONDS]\n"
    "Stops detection: shared_br_device_detect_stop_userspace_daemon (\"killall "
    "device_detect_d\"),\n"
    "then shared_br_device_detect_deinit (unloads the module), and waits up to SECONDS (default "
    "15)\n"
    "until no device_detect_d is left. Segments and files stay.\n"
    "Exit status: 0 stopped, 1 a daemon is still running, 2 wrong arguments.\n",
    stop};

}  // namespace fwctl
