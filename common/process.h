// SPDX-License-Identifier: MIT
// Other processes as /proc shows them.
#pragma once

#include <sys/types.h>

namespace fw {

// True while process `pid` runs with a command line (its arguments joined by blanks, as ps shows
// them; the first 4 KB) that contains `text`. False for a process that is gone, a zombie or a
// kernel thread (no command line), or one that now runs something else: a pid seen in a listing
// may have been reused since.
bool command_line_contains(pid_t pid, const char *text);

}  // namespace fw
