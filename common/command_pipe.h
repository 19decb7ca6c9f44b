// SPDX-License-Identifier: MIT
// The output of a fixed command line, read through popen.
#pragma once

#include <cstdio>

#include "common/handle.h"

namespace fw {

// Starts a command line that the library built from constants or validated values (see
// run_fixed_command) and gives its standard output, closed with pclose on every path; none when
// the shell could not be started.
unique_pipe read_fixed_command(const char *command_line);

}  // namespace fw
