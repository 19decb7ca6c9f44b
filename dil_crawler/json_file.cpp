#include "dil_crawler/json_file.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fw::dil_crawler {

namespace {

class open_file {
public:
    open_file(const char *path, int flags) : fd_(::open(path, flags)) {}
    ~open_file() {
        if (fd_ >= 0) ::close(fd_);
    }
    open_file(const open_file &) = delete;
    open_file &operator=(const open_file &) = delete;

    int fd() const { return fd_; }

private:
    int fd_;
};

struct text_buffer {
    explicit text_buffer(std::size_t size) : bytes(static_cast<char *>(std::malloc(size))) {}
    ~text_buffer() { std::free(bytes); }
    text_buffer(const text_buffer &) = delete;
    text_buffer &operator=(const text_buffer &) = delete;

    char *bytes;
};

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

json_document parse_json_file(const char *path, std::size_t max_bytes, symlinks links) {
    // Non-blocking open: a FIFO in the folder must not stall the caller; it is refused below.
    int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (links == symlinks::refuse ? O_NOFOLLOW : 0);
    open_file file(path, flags);
    struct stat info;
    if (file.fd() < 0 || fstat(file.fd(), &info) != 0 || !S_ISREG(info.st_mode) ||
        info.st_size < 0 || static_cast<unsigned long long>(info.st_size) > max_bytes)
        return json_document(nullptr);
    std::size_t size = static_cast<std::size_t>(info.st_size);
    text_buffer text(size + 1);
    if (!text.bytes) return json_document(nullptr);
    text.bytes[read_up_to(file.fd(), text.bytes, size)] = '\0';
    return json_document(cJSON_Parse(text.bytes));
}

const char *string_member(const cJSON *object, const char *name) {
    const cJSON *member = cJSON_GetObjectItem(object, name);
    return cJSON_IsString(member) ? member->valuestring : nullptr;
}

}  // namespace fw::dil_crawler
