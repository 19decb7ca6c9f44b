// SPDX-License-Identifier: MIT
// device_detect_d: the router's LAN detection daemon (see --help). It uses only the library's
// public interface; the detection logic is in the units beside this one.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "clock.h"
#include "firmware_nvram.h"
#include "common/fixed_paths.h"
#include "common/handle.h"
#include "detection_pass.h"
#include "fwshared.h"
#include "inventory.h"
#include "live.h"
#include "log.h"
#include "options.h"

namespace {

using namespace detector;

constexpr const char *marker_directory = "/tmp/device_detect";  // the scan-done marker's
// The detector's own files live in a private directory (root's or this user's, writable by
// nobody else), opened once and reached relative to it without following links: no other user can
// plant, replace, open or hold any of them.
constexpr const char *own_directory = "/tmp/device_detect_d";
constexpr mode_t own_directory_mode = 0755;
constexpr const char *pid_name = "pid";
constexpr const char *new_pid_name = "pid.new";
constexpr const char *lock_name = "lock";
constexpr mode_t pid_mode = 0644;   // anyone may read which process it is
constexpr mode_t lock_mode = 0600;  // only the owner may open it, and so hold it

sigset_t handled_signals() {
    sigset_t signals;
    sigemptyset(&signals);
    for (int signal_number : {SIGUSR1, SIGTERM, SIGINT, SIGHUP}) sigaddset(&signals, signal_number);
    return signals;
}

bool is_pending(int signal_number) {
    sigset_t pending;
    return sigpending(&pending) == 0 && sigismember(&pending, signal_number) == 1;
}

bool stop_pending() { return is_pending(SIGTERM) || is_pending(SIGINT) || is_pending(SIGHUP); }

// One detector at a time: two would answer every request twice and publish over each other.
// The lock file has the mode lock_mode; one of a wider mode (left by an older build) may be open
// in another user's process, which could hold it: it is made afresh.
class instance_lock {
public:
    explicit instance_lock(int directory) : fd_(open_lock(directory)) {}
    bool take() { return fd_ && flock(fd_.get(), LOCK_EX | LOCK_NB) == 0; }

private:
    static fw::unique_fd open_lock(int directory) {
        const int flags = O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
        fw::unique_fd fd(openat(directory, lock_name, flags, lock_mode));
        struct stat info {};
        if (fd && fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode) &&
            (info.st_mode & 07777) == lock_mode)
            return fd;
        fd.reset();
        if (unlinkat(directory, lock_name, 0) != 0 && errno != ENOENT) return fd;
        fd.reset(openat(directory, lock_name, flags | O_EXCL, lock_mode));
        if (fd && fchmod(fd.get(), lock_mode) != 0) fd.reset();
        return fd;
    }

    fw::unique_fd fd_;
};

// The pid file says "ready for requests"; it goes when the detector does.
class pid_file {
public:
    explicit pid_file(int directory) : directory_(directory) {
        unlinkat(directory, new_pid_name, 0);
        fw::unique_fd fd(openat(directory, new_pid_name,
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, pid_mode));
        if (!fd || fchmod(fd.get(), pid_mode) != 0) return;
        char text[24];
        int length = std::snprintf(text, sizeof text, "%ld\n", static_cast<long>(getpid()));
        written_ = write(fd.get(), text, static_cast<std::size_t>(length)) == length &&
                   fd.reset() && renameat(directory, new_pid_name, directory, pid_name) == 0;
        if (!written_) unlinkat(directory, new_pid_name, 0);
    }
    ~pid_file() {
        if (written_) unlinkat(directory_, pid_name, 0);
    }
    pid_file(const pid_file &) = delete;
    pid_file &operator=(const pid_file &) = delete;

private:
    int directory_;
    bool written_ = false;
};

// The running detector's pid as its pid file says, "?" when there is none.
std::string running_pid(int directory) {
    fw::unique_fd fd(openat(directory, pid_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    char text[32] = "?";
    ssize_t length = fd ? read(fd.get(), text, sizeof text - 1) : -1;
    if (length <= 0) return "?";
    text[length] = '\0';
    text[std::strcspn(text, "\n")] = '\0';
    return text;
}

int run(const options &settings) {
    const sigset_t signals = handled_signals();
    mkdir(marker_directory, 0755);
    fw::unique_fd directory = fw::own_private_directory(own_directory, own_directory_mode);
    if (!directory) {
        log_line(log_level::error,
                 "%s is not a private directory and cannot be made one (a link, another user's, "
                 "or writable by others)",
                 own_directory);
        return 1;
    }
    instance_lock lock(directory.get());
    if (!lock.take()) {
        log_line(log_level::error, "another device_detect_d is running (pid %s)",
                 running_pid(directory.get()).c_str());
        return 1;
    }
    if (shared_br_device_detect_enable_arp_monitor(1) != 0)
        log_line(log_level::warning,
                 "the detection module does not answer; going on without its tables");
    log_line(log_level::info,
             "started on %s, leases %s, every %d s; requests %d ms apart, %d tries an address "
             "(back-off %d ms, last one waits %d ms); leaving after %d missed passes",
             settings.interface.c_str(), settings.lease_file.c_str(), settings.interval_seconds,
             settings.pacing_ms, settings.tries, settings.backoff_ms, settings.listen_ms,
             settings.missed_passes);
    pid_file ready(directory.get());

    detector_state state(settings);
    live_inventory live(settings, state);
    pass_reason reason = pass_reason::start;
    for (long number = 1;; ++number) {
        const double started = programs::seconds_now();
        // A request that comes during the pass may have found the marker of an older scan gone
        // already; it gets a pass of its own, and this one does not mark the scan done.
        pass_outcome outcome = run_pass(number, reason, settings, state, stop_pending);
        if (!outcome.completed && stop_pending()) break;
        live.pass_done();
        if (!is_pending(SIGUSR1))
            shared_br_device_detect_set_scan_result(outcome.published ? outcome.devices : -1);

        const double deadline =
            settings.interval_seconds > 0 ? started + settings.interval_seconds : -1;
        const int signal_number = live.wait(signals, deadline);
        if (signal_number == SIGUSR1) {
            reason = pass_reason::request;
        } else if (signal_number == 0) {
            reason = pass_reason::timer;
        } else {
            log_line(log_level::info, "%s: stopping", strsignal(signal_number));
            break;
        }
    }
    shared_br_device_detect_enable_arp_monitor(0);
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    // Blocked before anything else: a request must never meet the default action (termination).
    const sigset_t signals = handled_signals();
    sigprocmask(SIG_BLOCK, &signals, nullptr);
    programs::install_debug_gate();

    parsed_options parsed = parse_options(argc, argv);
    if (parsed.result == parsed_options::outcome::help) {
        std::fputs(help_text().c_str(), stdout);
        return 0;
    }
    if (parsed.result == parsed_options::outcome::error) {
        std::fprintf(stderr, "device_detect_d: %s (see --help)\n", parsed.error.c_str());
        return 2;
    }
    set_log_level(parsed.values.level);
    return run(parsed.values);
}
