// SPDX-License-Identifier: MIT
// fwctl scan [--wait SECONDS]: asks the daemon for a scan, and waits for it.
#include <cstdio>
#include <unistd.h>

#include "cli.h"
#include "clock.h"
#include "daemon.h"
#include "fwshared.h"

namespace fwctl {
namespace {

// The progress line: redrawn in place on a terminal, a line a second elsewhere (a log).
class progress_line {
public:
    // Standard error is tested, not standard output, because the progress goes there; sending the
    // result to a file keeps the redrawn line.
    progress_line() : terminal_(isatty(STDERR_FILENO) == 1) {}

    void update(double waited, long limit) {
        if (terminal_) {
            std::fprintf(stderr, "\rfwctl: waiting for the scan: %.1f s of %ld s ", waited, limit);
        } else if (static_cast<long>(waited) > printed_) {
            // Whole seconds, once each: 0.9 s cuts to 0 and prints nothing, 1.0 s prints 1, and
            // the polls from 1.1 to 1.9 s stay quiet because 1 is no longer above printed_.
            printed_ = static_cast<long>(waited);
            std::fprintf(stderr, "fwctl: waiting for the scan: %ld s of %ld s\n", printed_, limit);
        }
    }
    void finish() {
        // The redrawn line has no newline of its own, so without this the next message would start
        // on the same line.
        if (terminal_) std::fputc('\n', stderr);
    }

private:
    bool terminal_;
    long printed_ = 0;
};

int run(const std::vector<std::string> &args) {
    arguments parsed = parse_arguments(args, {"wait"}, {});
    if (int done = check_arguments("scan", parsed, 0, 0); done >= 0) return done;
    // -1 stands for no --wait at all. It has to differ from 0, since --wait 0 is allowed and still
    // looks at least once for the end of the scan.
    long limit = -1;
    if (const std::string *wait = parsed.value("wait"); wait && !parse_whole(*wait, 0, 3600, limit))
        return usage_error(*find_command("scan"), "--wait takes whole seconds from 0 to 3600");
    if (daemon_processes().empty())
        return fail(exit_failed, "no %s is running to scan (fwctl start starts it)", daemon_name);

    if (shared_br_device_detect_do_lan_scan() != 0)
        return fail(exit_failed,
                    "the scan request was refused: /tmp/device_detect is not a private directory "
                    "(see the console)");
    if (limit < 0) {
        std::printf("scan requested\n");
        return exit_ok;
    }
    const double started = programs::seconds_now();
    progress_line progress;
    // Polled as the library's wait does, every 100 ms, with a line that shows the wait.
    while (!shared_br_device_detect_is_scan_done()) {
        // Reached only after the check for the end has said no, so a scan that ends during the
        // last pause counts as done even if the limit has passed by then.
        const double waited = programs::seconds_now() - started;
        if (waited > static_cast<double>(limit)) {
            progress.finish();
            return fail(exit_timed_out, "the scan did not end within %ld s", limit);
        }
        progress.update(waited, limit);
        programs::pause_seconds(0.1);
    }
    progress.finish();
    const double waited = programs::seconds_now() - started;
    // Three outcomes: a negative result is a failure, zero or more is the device count, and no
    // value at all still exits with exit_ok but prints ? for the count.
    std::optional<long> result = scan_result();
    if (result && *result < 0)
        return fail(exit_failed,
                    "the scan ended without a table (result %ld): the daemon could not publish it",
                    *result);
    std::printf("scan done in %.1f s: %s devices\n", waited,
                result ? std::to_string(*result).c_str() : "?");
    return exit_ok;
}

}  // namespace

extern const command scan_command = {
    "scan", "ask the detection daemon for a scan, and wait for it",
    "usage: fwctl scan [--wait SECONDS]\n"
    "Asks device_detect_d for a scan (shared_br_device_detect_do_lan_scan). With --wait, waits\n"
    "up to SECONDS for it to end, with a progress line on standard error, then prints how long it\n"
    "took and the number of devices the daemon reported.\n"
    "Exit status: 0 requested (or done), 1 no daemon is running, the request was refused or the\n"
    "scan ended without a table, 2 wrong arguments, 3 the scan did not end within SECONDS.\n",
    run};

}  // namespace fwctl
