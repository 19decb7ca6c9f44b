// SPDX-License-Identifier: MIT
#include "common/run_program.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/debug_line.h"
#include "common/files.h"
#include "common/pause.h"

extern char **environ;

namespace fw {
namespace {

// posix_spawn's file actions, released on every path.
class spawn_actions {
public:
    spawn_actions() { ready_ = posix_spawn_file_actions_init(&actions_) == 0; }
    ~spawn_actions() {
        if (ready_) posix_spawn_file_actions_destroy(&actions_);
    }
    spawn_actions(const spawn_actions &) = delete;
    spawn_actions &operator=(const spawn_actions &) = delete;

    bool ready() const { return ready_; }
    posix_spawn_file_actions_t *get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
    bool ready_;
};

// The run as it is, after the debug line for the call that kept the program from starting.
program_run not_started(program_run run, const char *path, const char *call, int error) {
    errno = error;
    debug_errno("run_program", "%s %s", call, path);
    return run;
}

// Waits for the child up to `wait_ms`, then kills it and waits for its end (SIGKILL cannot be
// caught: the end follows at once). The child's pid on return, or -1 with errno.
pid_t wait_within(pid_t child, int &status, long long wait_ms, const char *path) {
    const timespec deadline = later_by(monotonic_now(), wait_ms * 1000);
    long long pause_us = 1000;  // most programs end within milliseconds
    for (;;) {
        pid_t ended = waitpid(child, &status, WNOHANG);
        if (ended != 0) {
            if (ended < 0 && errno == EINTR) continue;
            return ended;
        }
        long long left_us = microseconds_between(monotonic_now(), deadline);
        if (left_us <= 0) break;
        pause_microseconds(pause_us < left_us ? pause_us : left_us);
        if (pause_us < 50000) pause_us *= 2;
    }
    debug_line("run_program", "%s still running after %lld ms: killed", path, wait_ms);
    kill(child, SIGKILL);
    pid_t ended;
    while ((ended = waitpid(child, &status, 0)) < 0 && errno == EINTR) {}
    return ended;
}

}  // namespace

program_run run_program(const char *path, const char *const argv[], int stdout_fd,
                        long long wait_ms) {
    program_run run{false, -1};
    spawn_actions actions;
    if (!actions.ready()) return not_started(run, path, "posix_spawn_file_actions_init", ENOMEM);
    // A caller with its standard streams closed may hand us fd 0..2; dup2 onto itself would keep
    // the close-on-exec flag and the child would lose its output, so move it out of the way.
    int moved = -1;
    if (stdout_fd >= 0 && stdout_fd <= STDERR_FILENO) {
        moved = fcntl(stdout_fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        if (moved < 0) return not_started(run, path, "fcntl", errno);
        stdout_fd = moved;
    }
    unique_fd moved_guard(moved);
    if (stdout_fd >= 0) {
        int error = posix_spawn_file_actions_adddup2(actions.get(), stdout_fd, STDOUT_FILENO);
        if (error != 0) return not_started(run, path, "posix_spawn_file_actions_adddup2", error);
    }
    pid_t child = -1;
    int error =
        posix_spawn(&child, path, actions.get(), nullptr, const_cast<char *const *>(argv), environ);
    if (error != 0) return not_started(run, path, "posix_spawn", error);
    run.started = true;
    int status = 0;
    pid_t ended = wait_within(child, status, wait_ms, path);
    // ECHILD: the caller ignores SIGCHLD, so the child left no status when it ended.
    if (ended == child)
        run.status = status;
    else
        debug_errno("run_program", "waitpid for %s", path);
    return run;
}

}  // namespace fw
