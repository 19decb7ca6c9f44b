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

#include "common/handle.h"
#include "detection_pass.h"
#include "fwshared.h"
#include "inventory.h"
#include "log.h"
#include "options.h"

namespace {

using namespace detector;

constexpr const char *marker_directory = "/tmp/device_detect";  // the scan-done marker's
constexpr const char *own_directory = "/tmp/device_detect_d";
constexpr const char *pid_path = "/tmp/device_detect_d/pid";
constexpr const char *lock_path = "/tmp/device_detect_d/lock";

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
class instance_lock {
public:
    instance_lock() : fd_(open(lock_path, O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {}
    bool take() { return fd_ && flock(fd_.get(), LOCK_EX | LOCK_NB) == 0; }

private:
    fw::unique_fd fd_;
};

// The pid file says "ready for requests"; it goes when the detector does.
class pid_file {
public:
    pid_file() {
        std::string temporary = std::string(pid_path) + ".new";
        fw::unique_file file(std::fopen(temporary.c_str(), "w"));
        if (!file) return;
        std::fprintf(file.get(), "%ld\n", static_cast<long>(getpid()));
        written_ = file.reset() && std::rename(temporary.c_str(), pid_path) == 0;
    }
    ~pid_file() {
        if (written_) unlink(pid_path);
    }
    pid_file(const pid_file &) = delete;
    pid_file &operator=(const pid_file &) = delete;

private:
    bool written_ = false;
};

std::string running_pid() {
    fw::unique_file file(std::fopen(pid_path, "r"));
    if (!file) return "?";
    char text[32] = "?";
    if (!std::fgets(text, sizeof text, file.get())) std::strcpy(text, "?");
    text[std::strcspn(text, "\n")] = '\0';
    return text;
}

double now_seconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Waits for a signal until `deadline` (monotonic seconds; negative: no deadline). The signal, or
// 0 when the deadline came first.
int wait_for_signal(const sigset_t &signals, double deadline) {
    for (;;) {
        if (deadline < 0) {
            int signal_number = sigwaitinfo(&signals, nullptr);
            if (signal_number > 0) return signal_number;
            continue;
        }
        double left = deadline - now_seconds();
        if (left <= 0) return 0;
        timespec timeout{
            static_cast<time_t>(left),
            static_cast<long>((left - static_cast<double>(static_cast<time_t>(left))) * 1e9)};
        int signal_number = sigtimedwait(&signals, nullptr, &timeout);
        if (signal_number > 0) return signal_number;
        if (errno == EAGAIN) return 0;
    }
}

int run(const options &settings) {
    const sigset_t signals = handled_signals();
    mkdir(marker_directory, 0755);
    mkdir(own_directory, 0755);
    instance_lock lock;
    if (!lock.take()) {
        log_line(log_level::error, "another device_detect_d is running (pid %s)",
                 running_pid().c_str());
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
    pid_file ready;

    inventory devices(settings.missed_passes);
    arp_listener listener;
    pass_reason reason = pass_reason::start;
    for (long number = 1;; ++number) {
        const double started = now_seconds();
        // A request that comes during the pass may have found the marker of an older scan gone
        // already; it gets a pass of its own, and this one does not mark the scan done.
        pass_outcome outcome = run_pass(number, reason, settings, devices, listener, stop_pending);
        if (!outcome.completed && stop_pending()) break;
        if (!is_pending(SIGUSR1))
            shared_br_device_detect_set_scan_result(outcome.published ? outcome.devices : -1);

        const double deadline =
            settings.interval_seconds > 0 ? started + settings.interval_seconds : -1;
        const int signal_number = wait_for_signal(signals, deadline);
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
