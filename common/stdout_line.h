// SPDX-License-Identifier: MIT
// Diagnostics on the calling process's standard output (the security agent and the configuration
// store print there, not on the console).
#pragma once

namespace fw {

// Prints and flushes at once: the lines must come out in order with the output of the commands
// the caller runs next, which share the same descriptor.
void stdout_line(const char *format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace fw
