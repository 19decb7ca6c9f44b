// SPDX-License-Identifier: MIT
#include "common/files.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/debug_line.h"
#include "common/fixed_paths.h"
#include "common/heap.h"
#include "common/pause.h"

namespace fw {

bool write_all(int fd, const void *data, std::size_t size) {
    const char *next = static_cast<const char *>(data);
    while (size > 0) {
        ssize_t written = write(fd, next, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        next += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

namespace {

constexpr int create_mode = 0666;  // what fopen gives a new file, before the umask
constexpr int name_attempts = 16;
// How long a write into a pipe may wait for its reader to make room, in all: a reader that stops
// reading (a FIFO another user left at the path, say) must not hold the caller for good.
constexpr int pipe_write_milliseconds = 5000;

// The directory and the last component of a path, for working beside the file.
class path_parts {
public:
    explicit path_parts(const char *path) {
        const char *slash = std::strrchr(path, '/');
        name_ = slash ? slash + 1 : path;
        std::size_t length =
            slash ? (slash == path ? 1 : static_cast<std::size_t>(slash - path)) : 1;
        directory_ = zeroed_bytes(length + 1);
        if (directory_) std::memcpy(directory_.get(), slash ? path : ".", length);
    }

    explicit operator bool() const { return static_cast<bool>(directory_); }
    const char *directory() const { return directory_.get(); }
    const char *name() const { return name_; }

private:
    heap_ptr<char> directory_;
    const char *name_;
};

// A name beside path for the temporary file: "<path>.<pid>.<clock>". The clock tells apart the
// threads of one process; the exclusive create (or link) settles any collision left.
class temporary_name {
public:
    explicit temporary_name(const char *path)
        : length_(std::strlen(path)), name_(zeroed_bytes(length_ + suffix_size)) {
        if (name_) std::memcpy(name_.get(), path, length_);
    }

    // Fills in a fresh suffix; false when there is no buffer.
    bool next() {
        if (!name_) return false;
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        std::snprintf(name_.get() + length_, suffix_size, ".%ld.%lx", static_cast<long>(getpid()),
                      static_cast<unsigned long>(now.tv_sec) * 1000000000ul +
                          static_cast<unsigned long>(now.tv_nsec));
        return true;
    }
    const char *get() const { return name_.get(); }

private:
    static constexpr std::size_t suffix_size = 48;
    std::size_t length_;
    heap_ptr<char> name_;
};

constexpr const char *step = "replace_file";

// A failure of replace_file: on the debug line, and in the caller's `why` when it asked for it
// (with errno's text when `with_errno`). Always false; errno is left as it was.
__attribute__((format(printf, 3, 4))) bool refuse(replace_failure *why, bool with_errno,
                                                  const char *format, ...) {
    const int error = errno;
    char what[sizeof why->text];
    va_list args;
    va_start(args, format);
    std::vsnprintf(what, sizeof what, format, args);
    va_end(args);
    if (with_errno)
        debug_errno(step, "%s", what);
    else
        debug_line(step, "%s", what);
    // A cause cut at the end of the buffer still names the step.
    if (why && std::snprintf(why->text, sizeof why->text, "%s%s%s", what, with_errno ? ": " : "",
                             with_errno ? std::strerror(error) : "") < 0)
        why->text[0] = '\0';
    errno = error;
    return false;
}

// The process id in a temporary's name "<name>.<pid>.<hex>" beside the file `name`, or 0 when
// `entry` is no such name.
pid_t temporary_owner(const char *entry, const char *name) {
    std::size_t name_length = std::strlen(name);
    if (std::strncmp(entry, name, name_length) != 0 || entry[name_length] != '.') return 0;
    const char *digits = entry + name_length + 1;
    char *end = nullptr;
    long long pid = std::strtoll(digits, &end, 10);
    if (end == digits || *end != '.' || pid <= 0 || pid > INT32_MAX) return 0;
    const char *hex = end + 1;
    if (!*hex || hex[std::strspn(hex, "0123456789abcdef")] != '\0') return 0;
    return static_cast<pid_t>(pid);
}

// Removes the temporaries that exports killed half-way (where a file system has no unnamed
// files, or between naming and renaming) left beside the file: those of processes that are gone.
void remove_stale_temporaries(const path_parts &parts) {
    unique_dir directory_owner(opendir(parts.directory()));
    if (!directory_owner) return;
    DIR *directory = directory_owner.get();
    const pid_t own = getpid();
    while (const dirent *entry = readdir(directory)) {
        pid_t owner = temporary_owner(entry->d_name, parts.name());
        if (owner == 0 || owner == own || kill(owner, 0) == 0 || errno != ESRCH) continue;
        struct stat info {};
        if (fstatat(dirfd(directory), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(info.st_mode) && trusted_owner(info.st_uid))
            unlinkat(dirfd(directory), entry->d_name, 0);
    }
}

// Writes data to fd, which never blocks: a pipe or socket that has no room yet is waited for,
// at most pipe_write_milliseconds in all.
bool write_within_bound(int fd, const char *data, std::size_t size) {
    const timespec start = monotonic_now();
    while (size > 0) {
        ssize_t written = write(fd, data, size);
        if (written > 0) {
            data += written;
            size -= static_cast<std::size_t>(written);
            continue;
        }
        if (written < 0 && errno == EINTR) continue;
        if (written == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return false;
        long long waited = microseconds_between(start, monotonic_now()) / 1000;
        if (waited >= pipe_write_milliseconds) return false;
        pollfd room{fd, POLLOUT, 0};
        if (poll(&room, 1, static_cast<int>(pipe_write_milliseconds - waited)) < 0 &&
            errno != EINTR)
            return false;
    }
    return true;
}

// What is at path and is no regular file (a device such as the console, a FIFO, or whatever a
// trusted link leads to), written in place as opening it for writing would, but without waiting:
// the open does not wait for a FIFO's reader (there is none: nothing is written), and a pipe's
// reader gets a bounded time to take the data. `decided` is what lstat found at path: the open
// creates nothing, follows no link but the trusted one that was found, and what it opened must be
// the very thing decided on (device and inode), so that nobody can swap the name in between.
bool write_in_place(const char *path, const struct stat &decided, const void *data,
                    std::size_t size, replace_failure *why) {
    struct stat expected = decided;
    int open_flags = O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    if (!S_ISLNK(decided.st_mode))
        open_flags |= O_NOFOLLOW;
    else if (stat(path, &expected) != 0)
        return refuse(why, true, "stat the target of the link %s", path);
    unique_fd fd(open(path, open_flags));
    struct stat target {};
    if (!fd || fstat(fd.get(), &target) != 0) return refuse(why, true, "open %s in place", path);
    if (target.st_dev != expected.st_dev || target.st_ino != expected.st_ino)
        return refuse(why, false, "%s was replaced between its check and its open: not written",
                      path);
    const char *text = static_cast<const char *>(data);
    bool written;
    if (S_ISFIFO(target.st_mode) || S_ISSOCK(target.st_mode)) {
        written = write_within_bound(fd.get(), text, size);
    } else {
        // A regular file (through a link) is truncated as "w+" does; a device is written as
        // it comes, waiting as a console does.
        int flags = fcntl(fd.get(), F_GETFL);
        written = (!S_ISREG(target.st_mode) || ftruncate(fd.get(), 0) == 0) && flags >= 0 &&
                  fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) == 0 &&
                  write_all(fd.get(), text, size);
    }
    if (fd.reset() && written) return true;
    return refuse(why, true, "write %s in place", path);
}

// Writes data and, when `mode` is set, those permission bits into the new file fd.
bool fill(int fd, const mode_t *mode, const void *data, std::size_t size) {
    return write_all(fd, data, size) && (!mode || fchmod(fd, *mode) == 0);
}

// Creates a new file under a fresh temporary name; its descriptor, or -1.
int create_exclusive(temporary_name &temporary) {
    for (int attempt = 0; attempt < name_attempts; ++attempt) {
        if (!temporary.next()) return -1;
        int fd = open(temporary.get(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, create_mode);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// Gives the unnamed file fd a fresh temporary name. False when this system cannot (no /proc).
bool name_unnamed(int fd, temporary_name &temporary) {
    char self[32];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    for (int attempt = 0; attempt < name_attempts; ++attempt) {
        if (!temporary.next()) return false;
        if (linkat(AT_FDCWD, self, AT_FDCWD, temporary.get(), AT_SYMLINK_FOLLOW) == 0) return true;
        if (errno != EEXIST) return false;
    }
    return false;
}

enum class unnamed_result { named, failed, unsupported };

// The new content as an unnamed file in the directory (O_TMPFILE), named only once it is
// complete: an export killed while it writes leaves nothing behind.
unnamed_result write_unnamed(const path_parts &parts, temporary_name &temporary, const mode_t *mode,
                             const void *data, std::size_t size) {
    unique_fd fd(open(parts.directory(), O_TMPFILE | O_WRONLY | O_CLOEXEC, create_mode));
    if (!fd) {
        // EISDIR: a kernel without unnamed files took O_TMPFILE for O_DIRECTORY.
        return errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL
                   ? unnamed_result::unsupported
                   : unnamed_result::failed;
    }
    if (!fill(fd.get(), mode, data, size)) return unnamed_result::failed;
    if (!name_unnamed(fd.get(), temporary)) return unnamed_result::unsupported;
    if (fd.reset()) return unnamed_result::named;
    unlink(temporary.get());
    return unnamed_result::failed;
}

// The new content under a temporary name beside path, written unnamed where the file system
// allows it; false (nothing left behind) on failure.
bool write_temporary(const path_parts &parts, temporary_name &temporary, const mode_t *mode,
                     const void *data, std::size_t size) {
    unnamed_result unnamed = write_unnamed(parts, temporary, mode, data, size);
    if (unnamed != unnamed_result::unsupported) return unnamed == unnamed_result::named;
    unique_fd fd(create_exclusive(temporary));
    if (!fd) return false;
    bool written = fill(fd.get(), mode, data, size);
    if (!fd.reset()) written = false;
    if (!written) unlink(temporary.get());
    return written;
}

}  // namespace

bool replace_file(const char *path, const void *data, std::size_t size, replace_failure *why) {
    if (!path || !*path) return refuse(why, false, "no path");
    struct stat existing {};
    bool exists = lstat(path, &existing) == 0;
    if (!exists && errno != ENOENT) return refuse(why, true, "lstat %s", path);
    // As the kernel's protected_symlinks has it: another user's link (in /tmp, where anyone can
    // leave one) is not followed.
    if (exists && S_ISLNK(existing.st_mode) && !trusted_owner(existing.st_uid))
        return refuse(why, false, "%s: a link of uid %u, not followed", path,
                      static_cast<unsigned>(existing.st_uid));
    if (exists && !S_ISREG(existing.st_mode)) return write_in_place(path, existing, data, size, why);

    path_parts parts(path);
    temporary_name temporary(path);
    if (!parts) return refuse(why, false, "%s: no file name", path);
    remove_stale_temporaries(parts);
    // The permission bits of a file of our own or of root's stay; another user's file gives
    // none of its bits (a world-writable mode, say) to the content that replaces it.
    const mode_t kept = existing.st_mode & 0777;
    const mode_t *mode = exists && trusted_owner(existing.st_uid) ? &kept : nullptr;
    if (!write_temporary(parts, temporary, mode, data, size))
        return refuse(why, true, "create a new file beside %s", path);
    if (rename(temporary.get(), path) == 0) return true;
    refuse(why, true, "rename %s to %s", temporary.get(), path);
    unlink(temporary.get());
    return false;
}

temporary_file::temporary_file(const char *pattern) {
    if (std::strlen(pattern) >= sizeof path_) return;
    std::strcpy(path_, pattern);
    fd_.reset(mkostemp(path_, O_CLOEXEC));
    if (!fd_) debug_errno("temporary_file", "create %s", pattern);
}

namespace {

// The source of a bounded stream: its descriptor and what it may still give.
struct bounded_source {
    int fd;
    std::size_t left;
    std::size_t bound;
    const char *step;
    // The path, for the debug line, follows the structure in the same allocation.
    const char *path() const { return reinterpret_cast<const char *>(this + 1); }
};

ssize_t read_bounded(void *cookie, char *buffer, std::size_t size) {
    auto *source = static_cast<bounded_source *>(cookie);
    if (source->left == 0) {
        char more;
        if (source->bound != 0 && read(source->fd, &more, 1) > 0)
            debug_line(source->step, "%s: read no further than %zu bytes", source->path(),
                       source->bound);
        source->bound = 0;  // told once
        return 0;
    }
    for (;;) {
        ssize_t n = read(source->fd, buffer, size < source->left ? size : source->left);
        if (n < 0 && errno == EINTR) continue;
        if (n > 0) source->left -= static_cast<std::size_t>(n);
        return n;
    }
}

int close_bounded(void *cookie) {
    auto *source = static_cast<bounded_source *>(cookie);
    int closed = close(source->fd);
    std::free(source);
    return closed;
}

}  // namespace

unique_file open_bounded(const char *path, std::size_t bound, const char *caller_step) {
    if (!path) {
        debug_line(caller_step, "no path");
        return unique_file(nullptr);
    }
    // A link is followed only when it is root's or the caller's, as replace_file has it: another
    // user's link in /tmp could otherwise have root read (and show) any file.
    unique_fd fd(open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW));
    if (!fd && errno == ELOOP) {
        struct stat link {};
        if (lstat(path, &link) == 0 && S_ISLNK(link.st_mode) && !trusted_owner(link.st_uid)) {
            debug_line(caller_step, "%s: a link of uid %u, not followed", path,
                       static_cast<unsigned>(link.st_uid));
            errno = ELOOP;
            return unique_file(nullptr);
        }
        fd.reset(open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    }
    struct stat info {};
    if (!fd || fstat(fd.get(), &info) != 0) {
        debug_errno(caller_step, "open %s", path);
        return unique_file(nullptr);
    }
    if (!S_ISREG(info.st_mode)) {
        debug_line(caller_step, "%s refused: not a regular file (mode %o)", path,
                   static_cast<unsigned>(info.st_mode));
        errno = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;  // for callers that print it
        return unique_file(nullptr);
    }
    const std::size_t path_length = std::strlen(path);
    auto *source =
        static_cast<bounded_source *>(std::malloc(sizeof(bounded_source) + path_length + 1));
    if (!source) {
        debug_line(caller_step, "no memory to read %s", path);
        return unique_file(nullptr);
    }
    source->fd = fd.get();
    source->left = source->bound = bound;
    source->step = caller_step;
    std::memcpy(source + 1, path, path_length + 1);
    unique_file file(fopencookie(source, "r", {read_bounded, nullptr, nullptr, close_bounded}));
    if (!file) {
        std::free(source);
        debug_errno(caller_step, "stream for %s", path);
        return file;
    }
    (void)fd.release();  // the stream owns the descriptor now
    return file;
}

unique_file open_file(const char *path, const char *mode, const char *caller_step) {
    unique_file file(path ? std::fopen(path, mode) : nullptr);
    if (!file) debug_errno(caller_step, "open %s", path ? path : "(no path)");
    return file;
}

void temporary_file::remove_name() {
    if (fd_ && path_[0]) unlink(path_);
    path_[0] = '\0';
}

temporary_file::~temporary_file() { remove_name(); }

}  // namespace fw
