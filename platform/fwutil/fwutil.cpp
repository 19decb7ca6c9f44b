// SPDX-License-Identifier: MIT
// libfwutil.so: the firmware's utility calls that the library imports, as a stand-in.
//
//   is_china_specific_support()   non-zero on the China-specific build: here while the file
//                                 /etc/fwutil/china_specific begins with '1'
//   _eval_daemon(argv, redirect, timeout, ppid, flags)
//                                 runs argv[0] (searched on PATH) with argv, no shell; redirect
//                                 ">FILE" or ">>FILE" sends its standard output to FILE (truncated
//                                 or appended), "<FILE" takes its standard input from FILE, null
//                                 leaves both. Waits and returns its exit status (-1: it could not
//                                 run), or with ppid given stores the child's pid there and returns
//                                 0 at once. timeout and flags are accepted and not used.
// Every _eval_daemon call is recorded in /run/fwutil/eval.log: the redirect ("" for none) and each
// argument, each followed by a NUL, the record closed by a newline.
// No C++ run time: the library that links it must not need one.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#define FWUTIL_API extern "C" __attribute__((visibility("default")))

namespace {

constexpr const char *china_flag = "/etc/fwutil/china_specific";
constexpr const char *eval_log = "/run/fwutil/eval.log";

void record(const char *const argv[], const char *redirect) {
    char line[4096];
    size_t length = 0;
    auto append = [&](const char *text) {
        size_t n = std::strlen(text) + 1;  // with its NUL
        if (length + n + 1 > sizeof line) return;
        std::memcpy(line + length, text, n);
        length += n;
    };
    append(redirect ? redirect : "");
    for (int i = 0; argv[i]; ++i) append(argv[i]);
    line[length++] = '\n';
    mkdir("/run/fwutil", 0755);
    int fd = open(eval_log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0) return;
    if (write(fd, line, length) < 0) {}
    close(fd);
}

// In the child: applies the redirection; false when its file cannot be opened.
bool redirect_streams(const char *redirect) {
    if (!redirect || !*redirect) return true;
    int target = STDOUT_FILENO, flags = O_WRONLY | O_CREAT | O_TRUNC;
    const char *path = redirect + 1;
    if (std::strncmp(redirect, ">>", 2) == 0) {
        flags = O_WRONLY | O_CREAT | O_APPEND;
        path = redirect + 2;
    } else if (redirect[0] == '<') {
        target = STDIN_FILENO;
        flags = O_RDONLY;
    } else if (redirect[0] != '>') {
        return false;
    }
    int fd = open(path, flags, 0666);
    if (fd < 0) return false;
    if (fd != target) {
        dup2(fd, target);
        close(fd);
    }
    return true;
}

}  // namespace

FWUTIL_API int is_china_specific_support(void) {
    FILE *file = std::fopen(china_flag, "r");
    if (!file) return 0;
    int first = std::fgetc(file);
    std::fclose(file);
    return first == '1' ? 1 : 0;
}

FWUTIL_API int _eval_daemon(char *const argv[], const char *redirect, int timeout, int *ppid,
                            int flags) {
    if (!argv || !argv[0]) return -1;
    record(argv, redirect);
    pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        if (!redirect_streams(redirect)) _exit(127);
        execvp(argv[0], argv);
        _exit(127);
    }
    if (ppid) {
        *ppid = child;
        return 0;
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
