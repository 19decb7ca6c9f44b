// SPDX-License-Identifier: MIT
// Fixed command lines through the shell.
#pragma once

namespace fw {

// Runs a command line that the library built from constants or from values it produced or
// validated, never from caller text (that goes to programs as single arguments instead).
// system()'s status; a caller that ignores it says why. A status other than a clean exit with 0
// is told on the debug line (common/debug_line.h).
int run_fixed_command(const char *command_line);

}  // namespace fw
