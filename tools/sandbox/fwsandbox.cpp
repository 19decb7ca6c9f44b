// SPDX-License-Identifier: MIT
// fwsandbox: runs a command in a router-like view of this machine.
//
//   fwsandbox [--stage DIR]... [--bind DIR]... [--env NAME=VALUE]... [--memcheck-logs DIR] [--]
//             COMMAND [ARG]...
//
// The command gets new mount, IPC, network, PID and UTS namespaces (and a user namespace when not
// started as root). Its root is an overlay: a fresh upper layer in memory (the per-run directory
// for the fixed paths), the staged trees (--stage, the first one on top), then the machine's own
// root, read-only underneath. On top of that: a fresh /tmp and /run, a private /proc for the new
// PID namespace, a private /dev with the few nodes tests need and a console whose output is
// collected in /run/fwsandbox/console.log, and only a loopback interface. Stand-in programs are
// staged at their fixed paths; BusyBox applets come first on PATH. The launcher is PID 1 of the
// namespace: when the command ends, everything it left running ends too. The exit status is the
// command's (128 + signal when a signal ended it); every other process it reaps (the orphans:
// daemons started with "&") leaves a line of how it ended in /run/fwsandbox/ended.log. Without a
// terminal on standard input the namespace's processes form a session of their own, out of reach
// of the launcher's job control. --env sets a variable for the command and
// everything it starts (the stand-ins' LD_PRELOAD, for one). --bind shows a directory of the
// machine at the same path inside (the source and build trees: the command, its libraries and its
// data live there, and they may be under /tmp, which the sandbox replaces).
//
// --memcheck-logs is the valgrind mode: programs staged behind memcheck wrappers leave their
// findings in DIR (a path inside the sandbox); when the command has ended, every log there that
// is not empty is copied to standard error and makes a successful run fail with status 99.
//
// The upper layer lives on a tmpfs mounted, in the sandbox's own mount namespace only, on the
// directory .fwsandbox-scratch beside the launcher.
// 64-bit file offsets on 32-bit targets too: a directory shared into an ARM VM (9p) hands out
// 64-bit positions, which the 32-bit readdir() reports as an error, not as entries.
#define _FILE_OFFSET_BITS 64

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

[[noreturn]] void die(const char *what) {
    std::fprintf(stderr, "fwsandbox: %s: %s\n", what, std::strerror(errno));
    std::exit(125);
}

void check(int result, const char *what) {
    if (result != 0) die(what);
}

void write_text(const std::string &path, const std::string &text) {
    int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) die(path.c_str());
    if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) die(path.c_str());
    close(fd);
}

void make_dirs(const std::string &path, mode_t mode = 0755) {
    for (size_t slash = 1; slash != std::string::npos; slash = path.find('/', slash + 1)) {
        std::string prefix = path.substr(0, slash);
        if (!prefix.empty()) mkdir(prefix.c_str(), mode);
    }
    mkdir(path.c_str(), mode);
}

void touch(const std::string &path, mode_t mode) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, mode);
    if (fd < 0) die(path.c_str());
    fchmod(fd, mode);
    close(fd);
}

void map_user(uid_t uid, gid_t gid) {
    write_text("/proc/self/setgroups", "deny");
    write_text("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
    write_text("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
}

// A private /dev: tmpfs with the machine's harmless nodes bound in and a file as the console.
void populate_dev(const std::string &dev) {
    check(mount("tmpfs", dev.c_str(), "tmpfs", MS_NOSUID, "mode=755"), "mount /dev");
    for (const char *node : {"null", "zero", "full", "random", "urandom", "tty"}) {
        std::string target = dev + "/" + node;
        touch(target, 0666);
        std::string source = std::string("/dev/") + node;
        check(mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr), source.c_str());
    }
    // The console is a stream: every open with mode "w" must add to what is there, not truncate
    // it. So it is a FIFO, drained by a collector process into console_log (see start_console).
    if (mkfifo((dev + "/console").c_str(), 0666) != 0) die("mkfifo /dev/console");
    chmod((dev + "/console").c_str(), 0666);
    make_dirs(dev + "/shm", 01777);
    check(mount("tmpfs", (dev + "/shm").c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777"),
          "mount /dev/shm");
    make_dirs(dev + "/pts");
    mount("devpts", (dev + "/pts").c_str(), "devpts", MS_NOSUID | MS_NOEXEC,
          "newinstance,ptmxmode=0666,mode=620");
    check(symlink("pts/ptmx", (dev + "/ptmx").c_str()), "symlink /dev/ptmx");
    check(symlink("/proc/self/fd", (dev + "/fd").c_str()), "symlink /dev/fd");
    check(symlink("/proc/self/fd/0", (dev + "/stdin").c_str()), "symlink /dev/stdin");
    check(symlink("/proc/self/fd/1", (dev + "/stdout").c_str()), "symlink /dev/stdout");
    check(symlink("/proc/self/fd/2", (dev + "/stderr").c_str()), "symlink /dev/stderr");
}

void loopback_up() {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    if (ioctl(fd, SIOCGIFFLAGS, &request) == 0) {
        request.ifr_flags |= IFF_UP;
        ioctl(fd, SIOCSIFFLAGS, &request);
    }
    close(fd);
}

// BusyBox applets that the firmware's command lines use, first on PATH as on the router.
constexpr const char *busybox_applets[] = {"awk", "grep", "cut",   "killall", "ps",   "kill",
                                           "tar", "rm",   "mkdir", "cp",      "ln",   "sync",
                                           "cat", "echo", "ls",    "pidof",   "sleep"};
constexpr const char *busybox_dir = "/usr/lib/fwsandbox/busybox";

void stage_busybox(const std::string &root) {
    const char *busybox = nullptr;
    for (const char *candidate : {"/usr/bin/busybox", "/bin/busybox"})
        if (access(candidate, X_OK) == 0) busybox = candidate;
    if (!busybox) return;
    std::string dir = root + busybox_dir;
    make_dirs(dir);
    for (const char *applet : busybox_applets)
        check(symlink(busybox, (dir + "/" + applet).c_str()), "symlink a BusyBox applet");
}

// Copies a staged tree into the upper layer. (A staged tree cannot be a layer of its own: it lies
// inside the machine's root, and overlayfs refuses layers that overlap.)
void copy_tree(const std::string &from, const std::string &to) {
    DIR *dir = opendir(from.c_str());
    if (!dir) die(from.c_str());
    // readdir() ends the listing with NULL on an error too: a tree staged in part is an error.
    for (;;) {
        errno = 0;
        dirent *entry = readdir(dir);
        if (!entry) {
            if (errno != 0) die(from.c_str());
            break;
        }
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        std::string source = from + "/" + name, target = to + "/" + name;
        struct stat info {};
        if (lstat(source.c_str(), &info) != 0) die(source.c_str());
        if (S_ISDIR(info.st_mode)) {
            mkdir(target.c_str(), info.st_mode & 07777);
            copy_tree(source, target);
        } else if (S_ISLNK(info.st_mode)) {
            char link[PATH_MAX];
            ssize_t n = readlink(source.c_str(), link, sizeof link - 1);
            if (n < 0) die(source.c_str());
            link[n] = '\0';
            unlink(target.c_str());
            if (symlink(link, target.c_str()) != 0) die(target.c_str());
        } else if (S_ISREG(info.st_mode)) {
            int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
            int out = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
                           info.st_mode & 07777);
            if (in < 0 || out < 0) die(source.c_str());
            char buffer[65536];
            ssize_t n;
            while ((n = read(in, buffer, sizeof buffer)) > 0)
                if (write(out, buffer, static_cast<size_t>(n)) != n) die(target.c_str());
            close(in);
            close(out);
        }
    }
    closedir(dir);
}

void build_root(const std::vector<std::string> &stages, const std::vector<std::string> &binds,
                const std::string &scratch, const std::string &cwd) {
    check(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), "make mounts private");
    // Scratch space for the overlay's upper layer: memory, gone with the namespace.
    check(mount("tmpfs", scratch.c_str(), "tmpfs", 0, "mode=755"), "mount scratch");
    const std::string upper = scratch + "/upper", work = scratch + "/work",
                      root = scratch + "/root";
    make_dirs(upper);
    make_dirs(work);
    make_dirs(root);
    // Later stages first, so that the first one given wins.
    for (auto stage = stages.rbegin(); stage != stages.rend(); ++stage) copy_tree(*stage, upper);
    std::string options = "lowerdir=/,upperdir=" + upper + ",workdir=" + work;
    check(mount("overlay", root.c_str(), "overlay", 0, options.c_str()), "mount overlay root");

    check(
        mount("proc", (root + "/proc").c_str(), "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr),
        "mount /proc");
    mount("sysfs", (root + "/sys").c_str(), "sysfs", MS_NOSUID | MS_NODEV | MS_NOEXEC | MS_RDONLY,
          nullptr);
    populate_dev(root + "/dev");
    check(mount("tmpfs", (root + "/tmp").c_str(), "tmpfs", MS_NOSUID, "mode=1777"), "mount /tmp");
    make_dirs(root + "/run");
    check(mount("tmpfs", (root + "/run").c_str(), "tmpfs", MS_NOSUID, "mode=755"), "mount /run");
    stage_busybox(root);
    // Not recursive: what is mounted below a bound tree (the scratch space among it) stays out.
    for (const std::string &bind : binds) {
        make_dirs(root + bind);
        check(mount(bind.c_str(), (root + bind).c_str(), nullptr, MS_BIND, nullptr), bind.c_str());
    }

    make_dirs(root + "/.old-root");
    check(static_cast<int>(syscall(SYS_pivot_root, root.c_str(), (root + "/.old-root").c_str())),
          "pivot_root");
    check(chdir("/"), "chdir /");
    check(umount2("/.old-root", MNT_DETACH), "detach old root");
    rmdir("/.old-root");
    if (chdir(cwd.c_str()) != 0) check(chdir("/"), "chdir");
}

int exit_status(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 125;
}

constexpr const char *console_log = "/run/fwsandbox/console.log";

// The collector: appends everything written to /dev/console to console_log, for tests to read.
void start_console() {
    mkdir("/run/fwsandbox", 0755);
    int log = open(console_log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (log < 0) die(console_log);
    fchmod(log, 0666);
    pid_t collector = fork();
    if (collector < 0) die("fork");
    if (collector > 0) {
        close(log);
        return;
    }
    int console = open("/dev/console", O_RDWR | O_CLOEXEC);  // RDWR: never sees end of file
    if (console < 0) _exit(125);
    char buffer[65536];
    for (;;) {
        ssize_t n = read(console, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) _exit(0);
        if (write(log, buffer, static_cast<size_t>(n)) != n) _exit(125);
    }
}

volatile sig_atomic_t command_pid = 0;
std::string memcheck_logs;  // --memcheck-logs: empty when not in the valgrind mode

// The command's status, or 99 when it succeeded but a memcheck log holds findings (each such log
// is copied to standard error).
int with_memcheck_findings(int status) {
    if (memcheck_logs.empty()) return status;
    DIR *logs = opendir(memcheck_logs.c_str());
    if (!logs) return status;
    bool found = false;
    while (dirent *entry = readdir(logs)) {
        std::string path = memcheck_logs + "/" + entry->d_name;
        struct stat info {};
        if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size == 0) continue;
        found = true;
        std::fprintf(stderr, "fwsandbox: memcheck found errors (%s):\n", path.c_str());
        if (FILE *log = std::fopen(path.c_str(), "r")) {
            char buffer[4096];
            for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, log)) > 0;)
                std::fwrite(buffer, 1, n, stderr);
            std::fclose(log);
        }
    }
    closedir(logs);
    return found && status == 0 ? 99 : status;
}

void forward_signal(int signal_number) {
    if (command_pid > 0) kill(command_pid, signal_number);
}

constexpr const char *ended_log = "/run/fwsandbox/ended.log";

// How a process that init reaps ended, a line in ended_log: a daemon that vanished during a test
// (reparented to init) leaves its name and its exit status or signal there for the test to show.
// Looked at before the reap, while /proc still names it.
void record_end(pid_t pid) {
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0) return;
    char name[64] = "?";
    std::string comm = "/proc/" + std::to_string(pid) + "/comm";
    if (FILE *file = std::fopen(comm.c_str(), "r")) {
        if (!std::fgets(name, sizeof name, file)) std::strcpy(name, "?");
        name[std::strcspn(name, "\n")] = '\0';
        std::fclose(file);
    }
    int log = open(ended_log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (log < 0) return;
    char line[160];
    int length =
        info.si_code == CLD_EXITED
            ? std::snprintf(line, sizeof line, "%d %s: exit status %d\n", static_cast<int>(pid),
                            name, info.si_status)
            : std::snprintf(line, sizeof line, "%d %s: signal %d (%s)%s\n", static_cast<int>(pid),
                            name, info.si_status, strsignal(info.si_status),
                            info.si_code == CLD_DUMPED ? ", core dumped" : "");
    if (length > 0) (void)!write(log, line, static_cast<size_t>(std::min<int>(length, sizeof line - 1)));
    close(log);
}

// PID 1 of the namespace: runs the command and reaps whatever gets orphaned.
[[noreturn]] void run_init(char **command) {
    pid_t child = fork();
    if (child < 0) die("fork");
    if (child == 0) {
        execvp(command[0], command);
        std::fprintf(stderr, "fwsandbox: %s: %s\n", command[0], std::strerror(errno));
        _exit(127);
    }
    command_pid = child;
    for (int signal_number : {SIGTERM, SIGINT, SIGHUP, SIGQUIT})
        signal(signal_number, forward_signal);
    for (;;) {
        // Which process ends next, then its record, then the reap.
        siginfo_t next{};
        if (waitid(P_ALL, 0, &next, WEXITED | WNOWAIT) != 0) {
            if (errno == EINTR) continue;
            _exit(125);
        }
        if (next.si_pid != child) record_end(next.si_pid);
        int status = 0;
        pid_t ended = waitpid(next.si_pid, &status, 0);
        if (ended < 0 && errno == EINTR) continue;
        if (ended < 0) _exit(125);
        if (ended == child) _exit(with_memcheck_findings(exit_status(status)));
    }
}

}  // namespace

int main(int argc, char **argv) {
    std::vector<std::string> stages, binds, environment;
    int first = 1;
    for (; first < argc; ++first) {
        std::string arg = argv[first];
        if (arg == "--stage" && first + 1 < argc) {
            char resolved[PATH_MAX];
            const char *path = argv[++first];
            if (!realpath(path, resolved)) die(path);
            stages.emplace_back(resolved);
        } else if (arg == "--bind" && first + 1 < argc) {
            char resolved[PATH_MAX];
            const char *path = argv[++first];
            if (!realpath(path, resolved)) die(path);
            binds.emplace_back(resolved);
        } else if (arg == "--env" && first + 1 < argc && std::strchr(argv[first + 1], '=')) {
            environment.emplace_back(argv[++first]);
        } else if (arg == "--memcheck-logs" && first + 1 < argc) {
            memcheck_logs = argv[++first];
        } else if (arg == "--") {
            ++first;
            break;
        } else {
            break;
        }
    }
    if (first >= argc) {
        std::fprintf(stderr,
                     "usage: fwsandbox [--stage DIR]... [--bind DIR]... [--env NAME=VALUE]... "
                     "[--memcheck-logs DIR] [--] COMMAND [ARG]...\n");
        return 125;
    }
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) std::strcpy(cwd, "/");
    char launcher[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", launcher, sizeof launcher - 1);
    if (length <= 0) die("/proc/self/exe");
    launcher[length] = '\0';
    std::string scratch(launcher);
    scratch = scratch.substr(0, scratch.rfind('/')) + "/.fwsandbox-scratch";
    if (mkdir(scratch.c_str(), 0755) != 0 && errno != EEXIST) die(scratch.c_str());

    uid_t uid = getuid();
    gid_t gid = getgid();
    if (uid != 0) {
        check(unshare(CLONE_NEWUSER), "new user namespace (are user namespaces allowed?)");
        map_user(uid, gid);
    }
    check(unshare(CLONE_NEWNS | CLONE_NEWIPC | CLONE_NEWNET | CLONE_NEWPID | CLONE_NEWUTS),
          "new namespaces");

    pid_t init = fork();
    if (init < 0) die("fork");
    if (init == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // A session of its own, as the router's processes have: otherwise they share the
        // launcher's process group, and job control aimed at it reaches them. When that group is
        // orphaned (the shell that started ctest in the background ends) while a member is
        // stopped, the kernel sends the whole group SIGHUP and SIGCONT: a daemon a test stopped
        // on purpose takes the SIGHUP as its stop request and is gone. On a terminal (a shell
        // inside, by hand) the caller's session stays, for its job control; the launcher still
        // forwards SIGTERM, SIGINT, SIGHUP and SIGQUIT to the command.
        if (isatty(STDIN_FILENO) != 1) setsid();
        build_root(stages, binds, scratch, cwd);
        check(sethostname("router", 6), "sethostname");
        loopback_up();
        start_console();
        const char *path = std::getenv("PATH");
        std::string search =
            std::string(busybox_dir) + ":" + (path ? path : "/usr/sbin:/usr/bin:/sbin:/bin");
        if (search.find("/usr/sbin") == std::string::npos) search += ":/usr/sbin:/sbin";
        setenv("PATH", search.c_str(), 1);
        setenv("FWSANDBOX", "1", 1);
        for (const std::string &assignment : environment) {
            std::size_t equals = assignment.find('=');
            setenv(assignment.substr(0, equals).c_str(), assignment.c_str() + equals + 1, 1);
        }
        run_init(argv + first);
    }
    command_pid = init;
    for (int signal_number : {SIGTERM, SIGINT, SIGHUP, SIGQUIT})
        signal(signal_number, forward_signal);
    int status = 0;
    while (waitpid(init, &status, 0) < 0) {
        if (errno != EINTR) die("waitpid");
    }
    return exit_status(status);
}
