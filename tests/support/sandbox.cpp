// SPDX-License-Identifier: MIT
#include "sandbox.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fwtest {

namespace {

// Must stay the path that the collector in tools/sandbox/fwsandbox.cpp appends to.
constexpr const char *console_log = "/run/fwsandbox/console.log";
constexpr const char *sync_prefix =
    "\x1b"
    "fwsandbox-sync ";

// Writes a marker line to the console and waits until the collector has logged it: everything
// written to the console before is then in the log.
std::string synced_console_log() {
    static int counter = 0;
    // The pid and the counter make each marker unique: one left in the log by an earlier call, or
    // by a forked child that inherited the same counter value, cannot end this wait early.
    std::string marker = std::string(sync_prefix) + std::to_string(getpid()) + " " +
                         std::to_string(counter++) + "\n";
    int fd = open("/dev/console", O_WRONLY | O_CLOEXEC);
    // One write for the whole line: a FIFO keeps a write this short in one piece, so other writers
    // cannot split the marker.
    if (fd < 0 || write(fd, marker.data(), marker.size()) != static_cast<ssize_t>(marker.size())) {
        std::perror("/dev/console");
        std::abort();
    }
    close(fd);
    for (int waited = 0; waited < 10000; ++waited) {
        std::string log = read_file(console_log);
        if (log.find(marker) != std::string::npos) return log;
        usleep(1000);
    }
    std::fprintf(stderr, "console collector did not answer\n");
    std::abort();
}

}  // namespace

std::string console_text() {
    // A marker may follow a message that has no newline of its own: it is cut out wherever it is.
    std::string log = synced_console_log(), text;
    size_t position = 0;
    while (position < log.size()) {
        size_t marker = log.find(sync_prefix, position);
        // With no marker left, the rest of the log is copied and the loop ends.
        if (marker == std::string::npos) marker = log.size();
        text.append(log, position, marker - position);
        size_t end = log.find('\n', marker);
        // The marker's own newline goes with it: "ab", a marker line, then "cd\n" reads as
        // "abcd\n".
        position = end == std::string::npos ? log.size() : end + 1;
    }
    return text;
}

void clear_console() {
    // Messages still in the FIFO must reach the log first, or they would turn up after the
    // truncation.
    synced_console_log();
    if (truncate(console_log, 0) != 0) std::abort();
}

std::string read_file(const std::string &path) {
    std::string content;
    FILE *file = std::fopen(path.c_str(), "rb");
    if (!file) return content;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) content.append(buffer, n);
    std::fclose(file);
    return content;
}

void make_dirs(const std::string &path) {
    // For "/run/a/b" this makes "/", "/run" and "/run/a"; the last mkdir makes the full path.
    // Directories that exist already just fail with EEXIST.
    for (size_t slash = 1; slash != std::string::npos; slash = path.find('/', slash + 1))
        mkdir(path.substr(0, slash).c_str(), 0755);
    mkdir(path.c_str(), 0755);
}

void write_file(const std::string &path, const std::string &content, mode_t mode) {
    size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0) make_dirs(path.substr(0, slash));
    FILE *file = std::fopen(path.c_str(), "wb");
    if (!file) {
        std::perror(path.c_str());
        std::abort();
    }
    std::fwrite(content.data(), 1, content.size(), file);
    std::fclose(file);
    // fopen leaves an existing file's mode alone and applies the umask to a new one;
    // root_only_file compares the exact mode.
    chmod(path.c_str(), mode);
}

bool file_exists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

int shell(const std::string &command) {
    int status = std::system(command.c_str());
    if (status < 0) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 128 + WTERMSIG(status);
}

std::string shell_output(const std::string &command) {
    std::string output;
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe) return output;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    pclose(pipe);
    return output;
}

pid_t spawn(const std::function<int()> &body) {
    // Output still buffered at the fork would be copied into the child and could be printed twice.
    std::fflush(nullptr);
    pid_t pid = fork();
    // _exit skips the exit handlers inherited from the test program, and the stdio flush too: body
    // must flush what it prints.
    if (pid == 0) _exit(body());
    return pid;
}

int wait_for(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 128 + WTERMSIG(status);
}

}  // namespace fwtest
