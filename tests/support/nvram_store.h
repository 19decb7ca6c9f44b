// SPDX-License-Identifier: MIT
// The NVRAM stand-in's store as a restart of the router leaves it.
#pragma once

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace fwtest {

// Restarts the store: its working copy ("/tmp/nvram/working", RAM) is lost, and the next store
// call loads it from the committed copy ("/var/lib/nvram/committed", flash). Taken under the
// writers' lock, so no write is cut in two. False when the working copy could not be dropped.
inline bool restart_nvram_store() {
    int lock = open("/tmp/nvram/lock", O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock >= 0)
        while (flock(lock, LOCK_EX) != 0 && errno == EINTR) {}
    bool dropped = unlink("/tmp/nvram/working") == 0 || errno == ENOENT;
    if (lock >= 0) close(lock);
    return dropped;
}

}  // namespace fwtest
