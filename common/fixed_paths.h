// SPDX-License-Identifier: MIT
// Files at fixed paths in directories that other local users can reach.
//
// /tmp is writable by everyone (sticky: a user can remove or rename only their own entries there).
// Whatever another user left at one of the library's fixed paths (a symbolic link to a file of
// root's, a FIFO, a file of their own) must never be written through, and a directory the library
// writes in must be one that no other user can change.
#pragma once

#include <sys/types.h>

#include "common/handle.h"

namespace fw {

// Root, or this process's effective user: the owners whose links, directories and files the
// library follows, writes in or takes settings from.
[[nodiscard]] bool trusted_owner(uid_t owner);

// The directory at `path`, opened (O_DIRECTORY) without following a link, when it is private: a
// directory owned by root or by this process's effective user that neither its group nor others
// can write. Its descriptor, or none: then `unsafe` tells a directory that is there but is not
// private (a link, another user's, group or world writable) from one that is missing.
[[nodiscard]] unique_fd open_private_directory(const char *path, bool &unsafe);

// A program's own private directory at `path`: opened as open_private_directory does, made (with
// `mode`, whatever the umask) when missing, and made afresh when what is there is not private (a
// link, a file, a FIFO, another user's directory, one that others can write): that is removed
// first, a directory with all it holds, without following a link on the way. None when it could
// not be had (told on the debug line); then something stays that this user cannot remove.
[[nodiscard]] unique_fd own_private_directory(const char *path, mode_t mode);

// Makes `name` (relative to the directory `directory`, or a path with AT_FDCWD) a new empty
// regular file of this process's user, for a fixed command line that writes its listing there
// with ">": whatever was at the path (a link, a FIFO, another user's file, an empty directory) is
// removed first, and the file is created exclusively without following a link, with the mode 0644
// whatever the umask. A directory that cannot be removed (it is not empty) is told on the debug
// line, and the listing is not made. In a sticky or private directory no other
// user can swap it before the command writes, and the shell's ">" then truncates and fills this
// very file. The file opened for reading (read it after the command has run), or null when it
// cannot be made (told on the debug line).
[[nodiscard]] unique_file fresh_listing(int directory, const char *name);

}  // namespace fw
