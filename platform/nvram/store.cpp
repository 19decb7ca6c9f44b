#include "store.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nvram_store {
namespace {

constexpr const char *working_dir = "/tmp/nvram";
constexpr const char *working_path = "/tmp/nvram/working";
constexpr const char *lock_path = "/tmp/nvram/lock";
constexpr const char *committed_dir = "/var/lib/nvram";
constexpr const char *committed_path = "/var/lib/nvram/committed";

class fd_guard {
public:
    explicit fd_guard(int fd) : fd_(fd) {}
    ~fd_guard() {
        if (fd_ >= 0) close(fd_);
    }
    fd_guard(const fd_guard &) = delete;
    fd_guard &operator=(const fd_guard &) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

bool read_file(const char *path, std::string &content) {
    content.clear();
    fd_guard fd(open(path, O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return false;
    char buffer[8192];
    for (;;) {
        ssize_t n = read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        content.append(buffer, static_cast<size_t>(n));
    }
}

bool write_all(int fd, const std::string &content) {
    size_t done = 0;
    while (done < content.size()) {
        ssize_t n = write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Replaces path by content: a temporary file beside it, written, synced and renamed over it.
bool replace_file(const char *path, const std::string &content, bool durable) {
    std::string temporary = std::string(path) + ".new." + std::to_string(getpid());
    {
        fd_guard fd(open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        if (fd.get() < 0) return false;
        if (!write_all(fd.get(), content) || (durable && fsync(fd.get()) != 0)) {
            unlink(temporary.c_str());
            return false;
        }
    }
    if (rename(temporary.c_str(), path) != 0) {
        unlink(temporary.c_str());
        return false;
    }
    if (durable) {
        fd_guard dir(open(committed_dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (dir.get() >= 0) fsync(dir.get());
    }
    return true;
}

// Exclusive or shared hold of the writers' lock; also makes sure the working copy exists.
class store_lock {
public:
    explicit store_lock(int operation) : fd_(-1) {
        mkdir(working_dir, 0755);
        fd_ = open(lock_path, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd_ < 0) return;
        while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
        }
        // The first user after a restart loads the working copy from flash.
        if (access(working_path, F_OK) != 0) {
            std::string committed;
            read_file(committed_path, committed);
            replace_file(working_path, committed, false);
        }
        if (operation == LOCK_SH) flock(fd_, LOCK_SH);
    }
    ~store_lock() {
        if (fd_ >= 0) close(fd_);
    }
    store_lock(const store_lock &) = delete;
    store_lock &operator=(const store_lock &) = delete;
    bool held() const { return fd_ >= 0; }

private:
    int fd_;
};

// Finds key's entry in content: the offset of its first byte and its length (with the NUL).
bool find_entry(const std::string &content, std::string_view key, size_t &begin, size_t &length) {
    size_t position = 0;
    while (position < content.size()) {
        size_t end = content.find('\0', position);
        if (end == std::string::npos) end = content.size();
        std::string_view entry(content.data() + position, end - position);
        if (entry.size() > key.size() && entry.compare(0, key.size(), key) == 0 &&
            entry[key.size()] == '=') {
            begin = position;
            length = end - position + (end < content.size() ? 1 : 0);
            return true;
        }
        position = end + 1;
    }
    return false;
}

bool valid_key(std::string_view key) {
    return !key.empty() && key.find('=') == std::string_view::npos &&
           key.find('\0') == std::string_view::npos;
}

}  // namespace

bool get(std::string_view key, std::string &value) {
    value.clear();
    if (!valid_key(key)) return false;
    store_lock lock(LOCK_SH);
    std::string content;
    if (!read_file(working_path, content)) return false;
    size_t begin = 0, length = 0;
    if (!find_entry(content, key, begin, length)) return false;
    size_t value_begin = begin + key.size() + 1;
    size_t value_end = content.find('\0', value_begin);
    if (value_end == std::string::npos) value_end = content.size();
    value.assign(content, value_begin, value_end - value_begin);
    return true;
}

bool set(std::string_view key, const std::string_view *value) {
    if (!valid_key(key)) return false;
    store_lock lock(LOCK_EX);
    if (!lock.held()) return false;
    std::string content;
    read_file(working_path, content);
    size_t begin = 0, length = 0;
    std::string entry;
    if (value) {
        entry.append(key).append("=").append(value->substr(0, value->find('\0'))).push_back('\0');
    }
    if (find_entry(content, key, begin, length))
        content.replace(begin, length, entry);
    else
        content.append(entry);
    return replace_file(working_path, content, false);
}

bool commit() {
    store_lock lock(LOCK_EX);
    if (!lock.held()) return false;
    std::string content;
    if (!read_file(working_path, content)) return false;
    mkdir("/var/lib", 0755);
    mkdir(committed_dir, 0755);
    return replace_file(committed_path, content, true);
}

bool show(std::string &listing) {
    listing.clear();
    store_lock lock(LOCK_SH);
    std::string content;
    if (!read_file(working_path, content)) return false;
    size_t position = 0;
    while (position < content.size()) {
        size_t end = content.find('\0', position);
        if (end == std::string::npos) end = content.size();
        listing.append(content, position, end - position).push_back('\n');
        position = end + 1;
    }
    return true;
}

}  // namespace nvram_store
