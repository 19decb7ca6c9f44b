// SPDX-License-Identifier: MIT
#include "common/fixed_paths.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/debug_line.h"

namespace fw {
namespace {

constexpr int create_mode = 0666;  // what the shell's ">" gives a new file, before the umask
// Another user may plant a new entry between the removal and the exclusive create; each attempt
// removes it again, and a few settle any such race that is not an attack kept up on purpose.
constexpr int create_attempts = 4;

}  // namespace

bool trusted_owner(uid_t owner) { return owner == 0 || owner == geteuid(); }

unique_fd open_private_directory(const char *path, bool &unsafe) {
    unsafe = false;
    unique_fd fd(open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
        // ELOOP: a link; ENOTDIR: something else but a directory.
        unsafe = errno != ENOENT;
        if (unsafe) debug_errno("private_directory", "open %s", path);
        return fd;
    }
    struct stat info {};
    if (fstat(fd.get(), &info) != 0 || !trusted_owner(info.st_uid) ||
        (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        debug_line("private_directory", "%s: owner uid %u, mode %o", path,
                   static_cast<unsigned>(info.st_uid), static_cast<unsigned>(info.st_mode & 07777));
        unsafe = true;
        return unique_fd(-1);
    }
    return fd;
}

unique_file fresh_listing(int directory, const char *name) {
    for (int attempt = 0; attempt < create_attempts; ++attempt) {
        if (unlinkat(directory, name, 0) != 0 && errno == EISDIR)
            unlinkat(directory, name, AT_REMOVEDIR);
        unique_fd fd(openat(directory, name,
                            O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                            create_mode));
        if (!fd && errno == EEXIST) continue;
        unique_file listing(fd ? fdopen(fd.get(), "r") : nullptr);
        if (listing)
            (void)fd.release();  // the stream owns the descriptor now
        else
            debug_errno("fresh_listing", "make %s a new file", name);
        return listing;
    }
    debug_line("fresh_listing", "%s: replaced by someone else %d times", name, create_attempts);
    return unique_file(nullptr);
}

}  // namespace fw
