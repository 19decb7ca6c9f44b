// SPDX-License-Identifier: MIT
// bd: the security agent's control program, as a stand-in. Installed (from the firmware's archive)
// as /opt/bitdefender/bin/bd.
//   bd start    launches the agent in the background unless it already runs
//   bd stop     ends the agent and waits until it is gone
//   bd agent    the agent itself (what start launches): its command line is
//               "/opt/bitdefender/bin/bd agent"
//
// The agent answers the broker library on the socket /opt/bitdefender/var/agent.sock, one request
// line per connection: "hello" -> "ok", "version" -> the version of its release file
// (/opt/bitdefender/bitdefender-release, the text after "VERSION="). Its pid is in
// /opt/bitdefender/var/bd.pid. Every command is recorded in /run/bdagent/control.log.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "agent_files.h"
#include "platform/support/files.h"
#include "records.h"

namespace {

using namespace bdagent;

std::string read_text(const std::string &path) {
    std::string text;
    platform_support::read_file(path.c_str(), text);
    return text;
}

// The agent's pid when the pid file names a live agent process, else 0.
pid_t running_agent() {
    std::string text = read_text(pid_file);
    pid_t pid = static_cast<pid_t>(std::atoi(text.c_str()));
    if (pid <= 0) return 0;
    std::string command_line = read_text("/proc/" + std::to_string(pid) + "/cmdline");
    std::string expected = std::string(control_program) + '\0' + "agent" + '\0';
    return command_line == expected ? pid : 0;
}

void sleep_ms(long milliseconds) {
    timespec pause{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {}
}

std::string agent_version() {
    std::string release = read_text(release_file);
    size_t begin = release.rfind("VERSION=", 0) == 0 ? 0 : release.find("\nVERSION=");
    if (begin == std::string::npos) return "unknown";
    begin = release.find('=', begin) + 1;
    return release.substr(begin, release.find('\n', begin) - begin);
}

void quit_agent(int) {
    unlink(socket_path);
    unlink(pid_file);
    _exit(0);
}

void answer(int client) {
    timeval timeout{2, 0};
    setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    char request[64] = {};
    ssize_t n = recv(client, request, sizeof request - 1, 0);
    if (n <= 0) return;
    request[n] = '\0';
    std::string reply;
    if (std::strncmp(request, "hello", 5) == 0)
        reply = "ok\n";
    else if (std::strncmp(request, "version", 7) == 0)
        reply = agent_version() + "\n";
    else
        reply = "?\n";
    send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
}

int run_agent() {
    mkdir(run_directory, 0755);
    std::signal(SIGTERM, quit_agent);
    std::signal(SIGPIPE, SIG_IGN);
    int server = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket_path, sizeof address.sun_path - 1);
    unlink(socket_path);  // left behind by an agent that was killed
    if (server < 0 || bind(server, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        listen(server, 16) != 0)
        return 1;
    std::string pid_text = std::to_string(getpid()) + "\n",
                temporary = std::string(pid_file) + ".new";
    FILE *file = std::fopen(temporary.c_str(), "w");
    if (!file) return 1;
    std::fputs(pid_text.c_str(), file);
    std::fclose(file);
    rename(temporary.c_str(), pid_file);
    record(control_log, "agent %d", static_cast<int>(getpid()));
    for (;;) {
        int client = accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        answer(client);
        close(client);
    }
}

int start(const char *self) {
    if (running_agent()) {
        record(control_log, "start");
        return 0;
    }
    record(control_log, "start");
    pid_t child = fork();
    if (child < 0) return 1;
    if (child == 0) {
        setsid();
        int null = open("/dev/null", O_RDWR);
        if (null >= 0) {
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            if (null > 2) close(null);
        }
        const char *argv[] = {control_program, "agent", nullptr};
        execv(self, const_cast<char **>(argv));
        _exit(127);
    }
    // Back once the agent has written its pid (or after two seconds), so that a stop right
    // after a start finds it.
    for (int waited = 0; waited < 200 && !running_agent(); ++waited) sleep_ms(10);
    return 0;
}

int stop() {
    record(control_log, "stop");
    pid_t pid = running_agent();
    if (!pid) return 0;
    kill(pid, SIGTERM);
    for (int waited = 0; waited < 300 && running_agent() == pid; ++waited) sleep_ms(10);
    return running_agent() == pid ? 1 : 0;
}

}  // namespace

int main(int argc, char **argv) {
    std::string command = argc == 2 ? argv[1] : "";
    if (command == "start") return start(argv[0]);
    if (command == "stop") return stop();
    if (command == "agent") return run_agent();
    std::fprintf(stderr, "usage: bd start | stop\n");
    return 2;
}
