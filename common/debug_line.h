// SPDX-License-Identifier: MIT
// Why a call failed. Where the library answers only -1 or false (a file not replaced, a program
// that did not run, a refused file, a module request, a JSON document not printed), it can also
// say why: one line on the router's console per failure, written only while the NVRAM key
// "fwshared_debug" is "1". The key is asked at each failure (failures are rare), so switching it
// takes effect at once in every process, and a call that succeeds costs nothing. fwcommon itself
// knows no NVRAM: it asks a gate, which the library installs when it is loaded
// (nvram/debug_gate.cpp) and a program may install for its own copy; without one, no line.
//
//   fwshared debug: <step>: <what>[: <strerror(errno)>]
//
// The prefix keeps these lines apart from the console lines the firmware relies on ("****...",
// "***...", "KAVL Debug: ...", the table dumps); control characters in the text are written as
// '?', so a line stays one line whatever a caller's text holds. errno is left as it was.
#pragma once

namespace fw {

// Whether the debug line is on, asked at each failure.
using debug_gate = bool (*)();
void install_debug_gate(debug_gate gate);

// The step that failed, what it was working on, and strerror of errno as it stood at the call.
void debug_errno(const char *step, const char *format, ...) __attribute__((format(printf, 2, 3)));

// The same, for a failure whose cause is in the text itself (a refused file, an exit status).
void debug_line(const char *step, const char *format, ...) __attribute__((format(printf, 2, 3)));

// A line for a child's wait status (system(), waitpid()) that is not a clean exit with 0:
// "<what>: exit status N" or "<what>: killed by signal N". Nothing for -1 (no status).
void debug_wait_status(const char *step, const char *what, int status);

}  // namespace fw
