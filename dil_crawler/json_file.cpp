// SPDX-License-Identifier: MIT
#include "dil_crawler/json_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/debug_line.h"
#include "common/heap.h"

namespace fw::dil_crawler {

namespace {

constexpr const char *step = "parse_json_file";

// Reads up to `size` bytes; fewer when the file shrank meanwhile or a read fails.
std::size_t read_up_to(int fd, char *out, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::read(fd, out + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

}  // namespace

unique_json parse_json_file(const char *path, std::size_t max_bytes, symlinks links) {
    // Non-blocking open: a FIFO in the folder must not stall the caller; it is refused below.
    int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (links == symlinks::refuse ? O_NOFOLLOW : 0);
    unique_fd file(::open(path, flags));
    struct stat info;
    if (!file && errno == ELOOP && links == symlinks::refuse) {
        debug_line(step, "%s refused: a symbolic link", path);
        return unique_json();
    }
    if (!file || fstat(file.get(), &info) != 0) {
        debug_errno(step, "%s %s", file ? "fstat" : "open", path);
        return unique_json();
    }
    if (!S_ISREG(info.st_mode)) {
        debug_line(step, "%s refused: not a regular file", path);
        return unique_json();
    }
    if (info.st_size < 0 || static_cast<unsigned long long>(info.st_size) > max_bytes) {
        debug_line(step, "%s refused: %lld bytes, more than %zu", path,
                   static_cast<long long>(info.st_size), max_bytes);
        return unique_json();
    }
    std::size_t size = static_cast<std::size_t>(info.st_size);
    heap_ptr<char> text = zeroed_bytes(size + 1);
    if (!text) {
        debug_line(step, "no memory for the %zu bytes of %s", size, path);
        return unique_json();
    }
    read_up_to(file.get(), text.get(), size);  // the rest stays NUL: a shrunk file parses short
    unique_json parsed(cJSON_Parse(text.get()));
    if (!parsed) debug_line(step, "%s does not parse as JSON", path);
    return parsed;
}

const char *string_member(const cJSON *object, const char *name) {
    const cJSON *member = cJSON_GetObjectItem(object, name);
    return cJSON_IsString(member) ? member->valuestring : nullptr;
}

}  // namespace fw::dil_crawler
