// The second configuration store, reached only through its tool /usr/bin/d2.

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/files.h"
#include "common/run_program.h"
#include "common/stdout_line.h"
#include "fwshared.h"

namespace {

constexpr const char *d2_path = "/usr/bin/d2";
constexpr std::size_t value_size = 512;  // what a get may write into the caller's buffer

// Neither a missing tool nor an empty key starts a child.
bool tool_can_run(const char *key) {
    struct stat info {};
    return key && key[0] != '\0' && stat(d2_path, &info) == 0;
}

// The tool's standard output for one get: a file of its own in /tmp (created exclusively, so
// concurrent gets never share one) and unlinked at once. The tool writes through the descriptor
// it inherits and the get reads back through its own, so no name is left behind, even by a caller
// killed during the get.
class output_file {
public:
    output_file() : fd_(mkostemp(path_, O_CLOEXEC)) {
        if (fd_.get() >= 0) unlink(path_);
    }
    output_file(const output_file &) = delete;
    output_file &operator=(const output_file &) = delete;

    int fd() const { return fd_.get(); }

private:
    char path_[sizeof "/tmp/tmp_d2_fileXXXXXX"] = "/tmp/tmp_d2_fileXXXXXX";
    fw::unique_fd fd_;
};

// The first line of the file, at most value_size - 1 characters, into value.
bool read_first_line(int fd, char *value) {
    std::size_t length = 0;
    while (length < value_size - 1) {
        ssize_t n = pread(fd, value + length, value_size - 1 - length, static_cast<off_t>(length));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            value[0] = '\0';
            return false;
        }
        if (n == 0) break;
        length += static_cast<std::size_t>(n);
    }
    value[length] = '\0';
    if (char *newline = static_cast<char *>(std::memchr(value, '\n', length))) *newline = '\0';
    return true;
}

}  // namespace

extern "C" {

FWSHARED_API int tolmD2Config_get(const char *key, char *value) {
    if (!value) return 0;
    value[0] = '\0';
    if (!tool_can_run(key)) return 0;
    output_file output;
    if (output.fd() < 0) return 0;
    const char *const argv[] = {"d2", "-s", key, nullptr};
    if (!fw::run_program(d2_path, argv, output.fd()).started) return 0;
    if (!read_first_line(output.fd(), value)) return 0;
    fw::stdout_line("%s(%d) %s=%s\n", __func__, __LINE__, key, value);
    return 1;
}

FWSHARED_API int tolmD2Config_set(const char *key, const char *value) {
    if (!value || !tool_can_run(key)) return 0;
    fw::stdout_line("%s(%d) %s=%s\n", __func__, __LINE__, key, value);
    const char *const argv[] = {"d2", "-c", key, value, nullptr};
    return fw::run_program(d2_path, argv).started ? 1 : 0;
}

FWSHARED_API int tolmD2Config_match(const char *key, const char *expected) {
    if (!expected || !tool_can_run(key)) return 0;
    char value[value_size];
    int matched = 0;
    if (tolmD2Config_get(key, value) == 1)
        matched = std::strncmp(value, expected, std::strlen(expected)) == 0 ? 1 : 0;
    fw::stdout_line("%s(%d) key=%s, %s %s\n", __func__, __LINE__, key, value, expected);
    return matched;
}

}  // extern "C"
