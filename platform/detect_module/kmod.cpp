// SPDX-License-Identifier: MIT
// insmod and rmmod, as the firmware's shell commands use them (one program, named by argv[0]).
//
//   insmod FILE [PARAMETER]...    loads the module in FILE (which must exist)
//   rmmod [-f] [-w] NAME...       unloads modules by name ("guster", "guster.ko" or a path)
//
// A loaded module is a file "/run/kmod/modules/NAME" holding the command line that loaded it.
// Every call, whatever its outcome, is appended to "/run/kmod/log" as one line: the program's
// name and its arguments as given, for example "insmod /lib/modules/4.1.52/extra/guster.ko".
// Loading "br_device_detect" also gives the detection module its state (state.h), which makes its
// device answer; unloading it takes the state away.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "state.h"

namespace {

constexpr const char *kmod_directory = "/run/kmod";
constexpr const char *modules_directory = "/run/kmod/modules";
constexpr const char *log_path = "/run/kmod/log";

std::string base_name(const std::string &path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The kernel's name of a module: the file name without ".ko", with "-" read as "_".
std::string module_name(const std::string &file) {
    std::string name = base_name(file);
    if (name.size() > 3 && name.compare(name.size() - 3, 3, ".ko") == 0)
        name.resize(name.size() - 3);
    for (char &c : name)
        if (c == '-') c = '_';
    return name;
}

std::string command_line(int argc, char **argv) {
    std::string line = base_name(argv[0]);
    for (int i = 1; i < argc; ++i) line += std::string(" ") + argv[i];
    return line;
}

void append_log(const std::string &line) {
    mkdir(kmod_directory, 0755);
    int fd = open(log_path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0) return;
    std::string entry = line + "\n";
    // One write per line: concurrent callers never interleave within a line.
    if (write(fd, entry.data(), entry.size()) < 0) std::perror(log_path);
    close(fd);
}

std::string marker_path(const std::string &name) {
    return std::string(modules_directory) + "/" + name;
}

int fail(const char *program, const char *what, const std::string &subject, int error) {
    std::fprintf(stderr, "%s: %s '%s': %s\n", program, what, subject.c_str(), std::strerror(error));
    return 1;
}

int insmod(int argc, char **argv, const std::string &line) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: insmod FILE [PARAMETER]...\n");
        return 1;
    }
    std::string file = argv[1];
    if (access(file.c_str(), R_OK) != 0) return fail("insmod", "can't insert", file, errno);
    std::string name = module_name(file);
    mkdir(kmod_directory, 0755);
    mkdir(modules_directory, 0755);
    int fd = open(marker_path(name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return fail("insmod", "can't insert", file, errno);  // EEXIST: loaded already
    std::string content = line + "\n";
    bool written =
        write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
    close(fd);
    if (written && (name != detect_module::module_name || detect_module::create())) return 0;
    int error = written ? EIO : errno;
    unlink(marker_path(name).c_str());
    return fail("insmod", "can't insert", file, error);
}

int rmmod(int argc, char **argv) {
    int status = 0, named = 0;
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] == '-') continue;  // -f, -w: nothing holds a stand-in module
        ++named;
        std::string name = module_name(argv[i]);
        if (access(marker_path(name).c_str(), F_OK) != 0) {
            status = fail("rmmod", "can't unload module", name, errno);
            continue;
        }
        if (name == detect_module::module_name) detect_module::remove();
        unlink(marker_path(name).c_str());
    }
    if (!named) {
        std::fprintf(stderr, "usage: rmmod [-f] [-w] NAME...\n");
        return 1;
    }
    return status;
}

}  // namespace

int main(int argc, char **argv) {
    std::string program = base_name(argv[0]);
    std::string line = command_line(argc, argv);
    append_log(line);
    if (program == "rmmod") return rmmod(argc, argv);
    return insmod(argc, argv, line);
}
