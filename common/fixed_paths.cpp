#include "common/fixed_paths.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fw {
namespace {

constexpr int create_mode = 0666;  // what the shell's ">" gives a new file, before the umask
// Another user may plant a new entry between the removal and the exclusive create; each attempt
// removes it again, and a few settle any such race that is not an attack kept up on purpose.
constexpr int create_attempts = 4;

}  // namespace

bool trusted_owner(uid_t owner) { return owner == 0 || owner == geteuid(); }

int open_private_directory(const char *path, bool &unsafe) {
    unsafe = false;
    int fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // ELOOP: a link; ENOTDIR: something else but a directory.
        unsafe = errno != ENOENT;
        return -1;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || !trusted_owner(info.st_uid) ||
        (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        close(fd);
        unsafe = true;
        return -1;
    }
    return fd;
}

std::FILE *fresh_listing(int directory, const char *name) {
    for (int attempt = 0; attempt < create_attempts; ++attempt) {
        if (unlinkat(directory, name, 0) != 0 && errno == EISDIR)
            unlinkat(directory, name, AT_REMOVEDIR);
        int fd =
            openat(directory, name, O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                   create_mode);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return nullptr;
        }
        std::FILE *listing = fdopen(fd, "r");
        if (!listing) close(fd);
        return listing;
    }
    return nullptr;
}

}  // namespace fw
