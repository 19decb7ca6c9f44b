// SPDX-License-Identifier: MIT
// libbdbroker.so: the agent vendor's broker library, as a stand-in. It reaches the agent over its
// socket; init succeeds only while an agent runs and answers, the version query asks it anew.
// Words in /run/bdagent/fault make it fail on purpose ("init", "version"); every call is
// recorded in /run/bdagent/broker.log. No C++ run time: the library that links it must not
// need one.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include "agent_files.h"
#include "records.h"

#define BROKER_API extern "C" __attribute__((visibility("default")))

namespace {

using namespace bdagent;

bool initialised = false;
char version_text[128];

bool fault(const char *word) {
    FILE *file = std::fopen(fault_file, "r");
    if (!file) return false;
    char words[256] = {};
    size_t n = std::fread(words, 1, sizeof words - 1, file);
    std::fclose(file);
    words[n] = '\0';
    return std::strstr(words, word) != nullptr;
}

// One request to the agent; its one-line answer (newline removed) into reply.
bool ask(const char *request, char *reply, size_t size) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket_path, sizeof address.sun_path - 1);
    timeval timeout{2, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    size_t length = 0;
    bool answered = false;
    if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
        send(fd, request, std::strlen(request), MSG_NOSIGNAL) ==
            static_cast<ssize_t>(std::strlen(request))) {
        for (;;) {
            ssize_t n = recv(fd, reply + length, size - 1 - length, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            length += static_cast<size_t>(n);
            if (std::memchr(reply, '\n', length) || length == size - 1) break;
        }
        reply[length] = '\0';
        if (char *newline = std::strchr(reply, '\n')) {
            *newline = '\0';
            answered = true;
        }
    }
    close(fd);
    return answered;
}

}  // namespace

BROKER_API int bd_box_init(void) {
    char reply[16];
    int result =
        !fault("init") && ask("hello\n", reply, sizeof reply) && std::strcmp(reply, "ok") == 0 ? 0
                                                                                               : -1;
    initialised = result == 0;
    record(broker_log, "init %d", result);
    return result;
}

BROKER_API int bd_box_get_version_info(char **info) {
    int result = info && initialised && !fault("version") &&
                         ask("version\n", version_text, sizeof version_text)
                     ? 0
                     : -1;
    if (result == 0) *info = version_text;
    record(broker_log, "version %d", result);
    return result;
}

BROKER_API int bd_box_uninit(void) {
    initialised = false;
    record(broker_log, "uninit");
    return 0;
}
