// SPDX-License-Identifier: MIT
#include "common/fixed_paths.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/debug_line.h"

namespace fw {
namespace {

// Other programs of the firmware read the listings; only ours write them. Set whatever the
// caller's umask (a umask of 0 would let any user append lines).
constexpr mode_t listing_mode = 0644;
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

namespace {

// Clears the way for a new listing. Whatever is there but a directory is unlinked: that follows
// nothing, whoever left it. A directory is removed (when empty: its content is not ours to judge);
// one that stays is told on the debug line, and false: the listing cannot be made.
bool clear_listing_path(int directory, const char *name) {
    if (unlinkat(directory, name, 0) == 0 || errno == ENOENT) return true;
    if (errno != EISDIR) return true;  // the exclusive create below tells what is wrong
    if (unlinkat(directory, name, AT_REMOVEDIR) == 0 || errno == ENOENT) return true;
    const int error = errno;
    struct stat info {};
    fstatat(directory, name, &info, AT_SYMLINK_NOFOLLOW);
    errno = error;
    debug_errno("fresh_listing", "%s: a directory of uid %u (mode %o) is in the way", name,
                static_cast<unsigned>(info.st_uid), static_cast<unsigned>(info.st_mode & 07777));
    return false;
}

// How deep, and how many entries of each directory, a removal goes: a directory that someone keeps
// filling while it is removed must not hold the caller for good.
constexpr int removal_depth = 8;
constexpr int removal_entries = 4096;

// Removes the entry `name` of the directory `parent`, and when it is a directory what it holds
// first. Never follows a link: each level is opened relative to the one above, without following.
// False when something stays.
bool remove_entry(int parent, const char *name, int depth) {
    if (unlinkat(parent, name, 0) == 0 || errno == ENOENT) return true;
    if (errno != EISDIR || depth == 0) return false;
    unique_dir directory(nullptr);
    {
        unique_fd fd(openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!fd) return false;
        directory.reset(fdopendir(fd.get()));
        if (!directory) return false;
        (void)fd.release();  // the stream owns the descriptor now
    }
    int entries = 0;
    while (const dirent *entry = readdir(directory.get())) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        if (++entries > removal_entries) break;
        remove_entry(dirfd(directory.get()), entry->d_name, depth - 1);
    }
    return unlinkat(parent, name, AT_REMOVEDIR) == 0 || errno == ENOENT;
}

}  // namespace

unique_fd own_private_directory(const char *path, mode_t mode) {
    constexpr int attempts = 3;  // someone who makes it anew each time keeps it: then refused
    for (int attempt = 0; attempt < attempts; ++attempt) {
        bool made = mkdir(path, mode) == 0;
        bool unsafe = false;
        unique_fd fd = open_private_directory(path, unsafe);
        if (fd) {
            if (made && fchmod(fd.get(), mode) != 0) {
                debug_errno("private_directory", "give %s the mode %o", path, mode);
                return unique_fd(-1);
            }
            return fd;
        }
        if (!unsafe) {
            debug_errno("private_directory", "make %s", path);
            return fd;
        }
        if (!remove_entry(AT_FDCWD, path, removal_depth)) {
            debug_errno("private_directory", "remove what is at %s", path);
            return fd;
        }
    }
    debug_line("private_directory", "%s: made again by someone else %d times", path, attempts);
    return unique_fd(-1);
}

unique_file fresh_listing(int directory, const char *name) {
    for (int attempt = 0; attempt < create_attempts; ++attempt) {
        if (!clear_listing_path(directory, name)) return unique_file(nullptr);
        unique_fd fd(openat(directory, name,
                            O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                            listing_mode));
        if (!fd && errno == EEXIST) continue;
        if (fd && fchmod(fd.get(), listing_mode) != 0) {
            debug_errno("fresh_listing", "give %s the mode %o", name, listing_mode);
            unlinkat(directory, name, 0);
            return unique_file(nullptr);
        }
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
