// SPDX-License-Identifier: MIT
#include "common/command.h"

#include <cstdlib>

#include "common/command_pipe.h"
#include "common/debug_line.h"

namespace fw {

// Runs shell commands, either waiting for the status or handing back an output pipe, and reports
// failures on the debug line.
int run_fixed_command(const char *command_line) {
    int status = std::system(command_line);
    if (status == -1)
        debug_errno("run_fixed_command", "'%s'", command_line);
    else
        debug_wait_status("run_fixed_command", command_line, status);
    return status;
}

unique_pipe read_fixed_command(const char *command_line) {
    unique_pipe output(popen(command_line, "r"));
    // Only a failed start shows here, not the command's own exit status.
    if (!output) debug_errno("read_fixed_command", "'%s'", command_line);
    return output;
}

}  // namespace fw
