// SPDX-License-Identifier: MIT
#include "store.h"

#include "platform/support/files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nvram_store {
namespace {

// Every operation takes the file lock, reads a whole file into a string and works on that string;
// a change goes back as a whole new file. Constructing store_lock also fills a missing working
// copy, so it has to come before the first read. set holds the lock from its read to its write, so
// that two concurrent changes cannot overwrite each other. Only commit writes the committed path
// on request; get, set and show work on the working copy.
constexpr const char *working_dir = "/tmp/nvram";
constexpr const char *working_path = "/tmp/nvram/working";
constexpr const char *lock_path = "/tmp/nvram/lock";
constexpr const char *committed_path = "/var/lib/nvram/committed";

using platform_support::fd_guard;
using platform_support::read_file;

bool replace_file(const char *path, const std::string &content, bool durable) {
    return platform_support::replace_file(path, content, durable);
}

// Exclusive or shared hold of the writers' lock; also makes sure the working copy exists.
class store_lock {
public:
    explicit store_lock(int operation) : fd_(-1) {
        mkdir(working_dir, 0755);
        fd_ = open(lock_path, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd_ < 0) return;
        // Exclusive even for a reader, because the load below may write the working file. A signal
        // can interrupt the wait, hence the retry.
        while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {}
        // The first user after a restart loads the working copy from flash.
        if (access(working_path, F_OK) != 0) {
            std::string committed;
            read_file(committed_path, committed);
            // A failed read leaves `committed` empty, so a first use without a committed file
            // creates an empty working copy.
            replace_file(working_path, committed, false);
        }
        // A reader steps down so that other readers can run beside it. flock may let a writer in
        // during the change, but callers read the file only after this, so they see that writer's
        // whole result.
        if (operation == LOCK_SH) flock(fd_, LOCK_SH);
    }
    ~store_lock() {
        // Closing the descriptor releases the flock. The lock file itself stays, so that all
        // processes keep locking the same inode.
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
        // The '=' right after the key keeps "lan" from matching "lan_ip=1", and the strict size
        // test keeps that index inside the entry.
        if (entry.size() > key.size() && entry.compare(0, key.size(), key) == 0 &&
            entry[key.size()] == '=') {
            begin = position;
            // In "a=1\0b=2\0" key "b" gives begin 4 and length 4, its NUL included; an
            // unterminated last entry has no NUL to count.
            length = end - position + (end < content.size() ? 1 : 0);
            return true;
        }
        position = end + 1;
    }
    return false;
}

// A '=' inside a key would end it early when read back, and a NUL would split the entry in two.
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
        // The value is cut at its first NUL, which would otherwise start a new entry; without one,
        // find gives npos and substr takes it all.
        entry.append(key).append("=").append(value->substr(0, value->find('\0'))).push_back('\0');
    }
    // For a removal `entry` is still empty: replacing erases the old entry, and appending changes
    // nothing, so removing an absent key succeeds.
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
