// SPDX-License-Identifier: MIT
// Finding a program's processes in /proc, as killall and pidof name them.
#pragma once

#include <sys/types.h>
#include <vector>

namespace programs {

// The processes named `name`: by their command name (/proc/PID/comm), or by the base name of
// their argv[0] (all that a program started behind a wrapper, such as a memory checker, keeps).
std::vector<pid_t> processes_named(const char *name);

}  // namespace programs
