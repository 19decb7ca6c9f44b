// SPDX-License-Identifier: MIT
// Running a program with an argument vector: no shell between the caller's text and the program.
//
// Text that callers hand the library (configuration keys and values, process ids) reaches a
// program only this way, each piece as exactly one argument.
#pragma once

namespace fw {

struct program_run {
    bool started;  // false: no program ran (no child, or the child could not run the file)
    int status;    // the wait status when started; -1 when it could not be collected
};

// Runs the file at `path` as a child with `argv` (argv[0] first, null-terminated) and the caller's
// environment. Its standard output goes to `stdout_fd` when that is >= 0, else it keeps the
// caller's. Waits for the child to end, also across signals, but at most `wait_ms`: a child still
// running then is killed (SIGKILL, told on the debug line) and its status is that of a killed
// program. What kept a program from starting is told on the debug line (common/debug_line.h); the
// status is the caller's to judge.
[[nodiscard]] program_run run_program(const char *path, const char *const argv[], int stdout_fd,
                                      long long wait_ms);

}  // namespace fw
