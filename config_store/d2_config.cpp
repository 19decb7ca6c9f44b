// SPDX-License-Identifier: MIT
// The second configuration store, reached only through its tool /usr/bin/d2.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "common/debug_line.h"
#include "common/files.h"
#include "common/run_program.h"
#include "common/stdout_line.h"
#include "fwshared.h"

namespace {

constexpr const char *d2_path = "/usr/bin/d2";
constexpr std::size_t value_size = 512;  // what a get may write into the caller's buffer

constexpr const char *step = "d2";

// The tool answers from a small store within milliseconds; one still running after 5 s is hung
// (on a lock of its own, a store that never answers) and is ended: the caller gets what a failed
// run gives, an answer of what it printed until then.
constexpr long long d2_wait_ms = 5000;

// Neither a missing tool nor an empty key starts a child.
bool tool_can_run(const char *key) {
    if (!key || key[0] == '\0') {
        fw::debug_line(step, "no key");
        return false;
    }
    struct stat info {};
    if (stat(d2_path, &info) == 0) return true;
    fw::debug_errno(step, "stat %s", d2_path);
    return false;
}

// Runs the tool (argv[0] "d2", an option, the key, ...); true when it ran. Its answer is what it
// printed, not its status; a status other than a clean exit is told on the debug line.
bool run_d2(const char *const argv[], int stdout_fd = -1) {
    fw::program_run run = fw::run_program(d2_path, argv, stdout_fd, d2_wait_ms);
    if (!run.started) return false;
    char what[96];
    std::snprintf(what, sizeof what, "d2 %s %s", argv[1], argv[2]);
    fw::debug_wait_status(step, what, run.status);
    return true;
}

// The tool's standard output for one get: a file of its own in /tmp (created exclusively, so
// concurrent gets never share one) and unlinked at once. The tool writes through the descriptor
// it inherits and the get reads back through its own, so no name is left behind, even by a caller
// killed during the get.
constexpr const char *output_pattern = "/tmp/tmp_d2_fileXXXXXX";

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
    fw::temporary_file output(output_pattern);
    if (!output) return 0;
    output.remove_name();
    const char *const argv[] = {"d2", "-s", key, nullptr};
    if (!run_d2(argv, output.fd())) return 0;
    if (!read_first_line(output.fd(), value)) {
        fw::debug_errno(step, "read the answer of d2 -s %s", key);
        return 0;
    }
    fw::stdout_line("%s(%d) %s=%s\n", __func__, __LINE__, key, value);
    return 1;
}

FWSHARED_API int tolmD2Config_set(const char *key, const char *value) {
    if (!value || !tool_can_run(key)) return 0;
    fw::stdout_line("%s(%d) %s=%s\n", __func__, __LINE__, key, value);
    const char *const argv[] = {"d2", "-c", key, value, nullptr};
    return run_d2(argv) ? 1 : 0;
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
