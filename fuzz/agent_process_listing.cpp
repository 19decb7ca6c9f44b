// SPDX-License-Identifier: MIT
// The process listing the agent's start reads when the agent will not come up ("ps | grep
// /opt/bitdefender/bin/bd"), any bytes: only ids at the start of a listing line are killed, each
// as one argument, never 0, a negative id or the caller itself, and no listing text reaches a
// command line.
//
// This program answers the listing, the broker library, the platform's helpers and the waits
// (the start waits seconds between its steps) itself, below.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "fwshared.h"
#include "support/fuzz_support.h"

namespace {

constexpr const char *listing_command = "ps | grep /opt/bitdefender/bin/bd";
std::string listing;
std::vector<FILE *> listings_open;
std::vector<std::string> killed;

// The command lines the start may run; a version from the installed copy fills the nvram one.
bool fixed_command(const std::string &command) {
    static const char *const fixed[] = {
        "rm -r -f /tmp/media/nand/bitdefender",
        "mkdir /tmp/media/nand/bitdefender",
        "tar -xf /opt/bit/bitdefender.tar -C /tmp/media/nand/",
        "cp /lib/libbdbroker.so /opt/bitdefender/lib/",
        "rm -f /opt/bitdefender/bin/bdleases",
        "cd /opt/bitdefender/bin; ln -sf bdleases-ng  bdleases; cd ../../..",
        "change_cloud_server.sh set_server qa &",
        "/opt/bitdefender/bin/bd start &",
        "sync;sync;sync",
        "/sbin/insmod /lib/modules/4.1.52/extra/guster.ko",
        "echo bd_box_get_version_info failed!",
    };
    for (const char *text : fixed)
        if (command == text) return true;
    int major, minor, patch, end = 0;
    return std::sscanf(command.c_str(), "nvram set bd_version=%d.%d.%d%n", &major, &minor, &patch,
                       &end) == 3 &&
           end == static_cast<int>(command.size());
}

// The ids the start may kill: the leading number of a line head of at most 255 characters.
bool listed(const std::string &pid) {
    std::size_t at = 0;
    while (at < listing.size()) {
        std::size_t end = listing.find('\n', at);
        std::string head = listing.substr(
            at, std::min<std::size_t>(255, (end == std::string::npos ? listing.size() : end) - at));
        long value = std::strtol(head.c_str(), nullptr, 10);
        if (std::to_string(value) == pid) return true;
        at = end == std::string::npos ? listing.size() : end + 1;
    }
    return false;
}

}  // namespace

extern "C" {

FILE *popen(const char *command, const char *mode) {
    if (std::strcmp(command, listing_command) == 0) {
        // fmemopen takes no empty buffer: an empty listing reads as /dev/null.
        FILE *stream = listing.empty() ? std::fopen("/dev/null", "r")
                                       : fmemopen(listing.data(), listing.size(), "r");
        if (stream) listings_open.push_back(stream);
        return stream;
    }
    using popen_call = FILE *(*)(const char *, const char *);
    return reinterpret_cast<popen_call>(dlsym(RTLD_NEXT, "popen"))(command, mode);
}

int pclose(FILE *stream) {
    for (std::size_t i = 0; i < listings_open.size(); ++i) {
        if (listings_open[i] != stream) continue;
        listings_open.erase(listings_open.begin() + static_cast<long>(i));
        std::fclose(stream);
        return 0;
    }
    using pclose_call = int (*)(FILE *);
    return reinterpret_cast<pclose_call>(dlsym(RTLD_NEXT, "pclose"))(stream);
}

int clock_nanosleep(clockid_t, int, const struct timespec *, struct timespec *) { return 0; }

int bd_box_init(void) { return 0; }
int bd_box_get_version_info(char **info) {
    *info = nullptr;
    return -1;  // the agent never answers: the start lists and kills its processes
}
int bd_box_uninit(void) { return 0; }
int is_china_specific_support(void) { return 0; }

int _eval_daemon(char *const argv[], const char *redirect, int timeout, int *ppid, int flags) {
    fwfuzz::check(argv && argv[0] && argv[1] && argv[2] && !argv[3], "kill's arguments");
    fwfuzz::check(std::strcmp(argv[0], "kill") == 0 && std::strcmp(argv[1], "-9") == 0,
                  "kill's options");
    killed.push_back(argv[2]);
    return 0;
}

}  // extern "C"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    fwfuzz::begin_run();
    static const bool quiet = std::freopen("/dev/null", "w", stdout) != nullptr;
    (void)quiet;
    listing.assign(reinterpret_cast<const char *>(data), size);
    killed.clear();
    fwfuzz::nvram_clear();
    fwfuzz::set_command_answer([](const std::string &) { return 0; });
    fwfuzz::check(start_bdagent() == 0, "start result");
    fwfuzz::set_command_answer(nullptr);
    for (const std::string &command : fwfuzz::commands_run())
        fwfuzz::check(fixed_command(command), "a command line that is not one of the start's",
                      command.c_str());
    for (const std::string &pid : killed) {
        long id = std::strtol(pid.c_str(), nullptr, 10);
        fwfuzz::check(id > 0 && id != getpid(), "an id that reaches more than one process",
                      pid.c_str());
        fwfuzz::check(listed(pid), "an id the listing does not begin a line with", pid.c_str());
    }
    fwfuzz::check(fwfuzz::nvram_value("trigger_tarvo_event") == "1", "the rebuild was not noted");
    return 0;
}
