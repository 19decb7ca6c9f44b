#include "dil_crawler/json_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/heap.h"

namespace fw::dil_crawler {

namespace {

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
    if (!file || fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0 ||
        static_cast<unsigned long long>(info.st_size) > max_bytes)
        return unique_json();
    std::size_t size = static_cast<std::size_t>(info.st_size);
    heap_ptr<char> text = zeroed_bytes(size + 1);
    if (!text) return unique_json();
    read_up_to(file.get(), text.get(), size);  // the rest stays NUL: a shrunk file parses short
    return unique_json(cJSON_Parse(text.get()));
}

const char *string_member(const cJSON *object, const char *name) {
    const cJSON *member = cJSON_GetObjectItem(object, name);
    return cJSON_IsString(member) ? member->valuestring : nullptr;
}

}  // namespace fw::dil_crawler
