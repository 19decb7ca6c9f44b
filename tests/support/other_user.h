// SPDX-License-Identifier: MIT
// Acting as another local user of the router: a service that dropped to nobody, or a compromised
// one. Tests run as root in their sandbox; the child becomes the user, the test stays root.
#pragma once

#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "sandbox.h"

namespace fwtest {

inline constexpr uid_t nobody = 65534;

// Runs body in a child process that has become nobody (uid and gid 65534) and returns its exit
// status (126 when the child could not change user).
inline int as_nobody(const std::function<int()> &body) {
    return wait_for(spawn([&] {
        if (setgid(nobody) != 0 || setuid(nobody) != 0) return 126;
        return body();
    }));
}

// A file that only root may read or write, and whether it still holds what it held.
struct root_only_file {
    explicit root_only_file(std::string file_path) : path(std::move(file_path)) {
        write_file(path, content, 0600);
    }
    bool untouched() const {
        struct stat info {};
        return read_file(path) == content && stat(path.c_str(), &info) == 0 &&
               (info.st_mode & 07777) == 0600 && info.st_uid == 0;
    }
    std::string path;
    std::string content = "root's own settings\n";
};

}  // namespace fwtest
