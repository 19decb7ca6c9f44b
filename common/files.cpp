#include "common/files.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/debug_line.h"
#include "common/heap.h"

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

// A name beside path for the exclusive create: "<path>.<pid>.<clock>". The clock tells apart the
// threads of one process; the exclusive create settles any collision left.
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

// As fopen with mode "w+" does it.
bool write_in_place(const char *path, const void *data, std::size_t size) {
    unique_fd fd(open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, create_mode));
    const char *failed = !fd                                ? "open"
                         : !write_all(fd.get(), data, size) ? "write"
                         : !fd.reset()                      ? "close"
                                                            : nullptr;
    if (failed) debug_errno(step, "%s %s (written in place)", failed, path);
    return !failed;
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

}  // namespace

bool replace_file(const char *path, const void *data, std::size_t size) {
    if (!path || !*path) {
        debug_line(step, "no path");
        return false;
    }
    struct stat existing {};
    bool exists = lstat(path, &existing) == 0;
    if (!exists && errno != ENOENT) {
        debug_errno(step, "lstat %s", path);
        return false;
    }
    if (exists && !S_ISREG(existing.st_mode)) return write_in_place(path, data, size);

    temporary_name temporary(path);
    unique_fd fd(create_exclusive(temporary));
    if (!fd) {
        debug_errno(step, "create a new file beside %s", path);
        return false;
    }
    const char *failed = !write_all(fd.get(), data, size)                           ? "write"
                         : exists && fchmod(fd.get(), existing.st_mode & 0777) != 0 ? "fchmod"
                                                                                    : nullptr;
    if (!fd.reset() && !failed) failed = "close";
    if (!failed && rename(temporary.get(), path) == 0) return true;
    debug_errno(step, "%s %s for %s", failed ? failed : "rename", temporary.get(), path);
    unlink(temporary.get());
    return false;
}

temporary_file::temporary_file(const char *pattern) {
    if (std::strlen(pattern) >= sizeof path_) return;
    std::strcpy(path_, pattern);
    fd_.reset(mkostemp(path_, O_CLOEXEC));
    if (!fd_) debug_errno("temporary_file", "create %s", pattern);
}

unique_file open_file(const char *path, const char *mode, const char *caller_step) {
    unique_file file(path ? std::fopen(path, mode) : nullptr);
    if (!file) debug_errno(caller_step, "open %s", path ? path : "(no path)");
    return file;
}

temporary_file::~temporary_file() {
    if (fd_) unlink(path_);
}

}  // namespace fw
