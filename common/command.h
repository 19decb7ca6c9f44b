// Fixed command lines through the shell.
#pragma once

#include <cstdlib>

namespace fw {

// Runs a command line that the library built from constants or from values it produced or
// validated, never from caller text (that goes to programs as single arguments instead).
// system()'s status; a caller that ignores it says why.
inline int run_fixed_command(const char *command_line) { return std::system(command_line); }

}  // namespace fw
