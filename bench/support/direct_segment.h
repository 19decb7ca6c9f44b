// SPDX-License-Identifier: MIT
// The floor of every whole-table read and write: the same segment copied by hand, with the system
// calls and nothing else.
//
// One copy is what a stateless call must do for a key: find the segment (shmget), check who made
// it (shmctl IPC_STAT: root or this user) and attach it (shmat), find the lock (semget), check its
// maker the same way (semctl IPC_STAT) and take it (semop -1, SEM_UNDO), copy, detach (shmdt),
// release (semop +1). Attach before the take and detach before the release, as the library does.
#pragma once

#include <cstddef>

namespace fwbench {

struct direct_segment {
    int key;
    std::size_t size;
};

// 0, or -1 when a system call failed.
int direct_read(const direct_segment &segment, void *image);
int direct_write(const direct_segment &segment, const void *image);

// Creates the segment and its lock as the detection start-up does (through the library).
bool create_segment(const direct_segment &segment);

}  // namespace fwbench
