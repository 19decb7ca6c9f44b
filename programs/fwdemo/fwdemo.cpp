// SPDX-License-Identifier: MIT
// fwdemo: the library's main job end to end, inside the sandbox (./dev demo). A virtual LAN of 20
// hosts on a bridge, detection started as the firmware starts it, a scan requested and awaited
// from another process, then what detection found: the attached-device dump, the JSON file and
// the counts. It stops detection before it ends, so nothing is left running.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "address_text.h"
#include "clock.h"
#include "common/handle.h"
#include "common/heap.h"
#include "common/table.h"
#include "common/text.h"
#include "processes.h"
#include "fwshared.h"
#include "home_lan.h"

namespace {

// Runs detection once from start to stop and judges the outcome. main builds the virtual LAN
// first, since there must be hosts to find, then starts the daemon, has a forked child request the
// scan and wait for it, and reads the attached-device table from shared memory. The table, the
// JSON file and the counts are printed before detection is stopped. The daemon's pid file shows
// that it started, and its log is printed near the end. Exit status 0 needs the scan, the stop and
// the search for the hosts to succeed.
constexpr const char *lease_path = "/tmp/udhcpd.leases";  // the daemon's default
constexpr const char *json_path = "/tmp/device_detect/devices.json";
constexpr const char *daemon_log = "/tmp/device_detect_d.log";
constexpr const char *daemon_pid_file = "/tmp/device_detect_d/pid";
constexpr int scan_timeout_seconds = 30;

void say(const char *heading) { std::printf("\n== %s\n", heading); }

// A file that cannot be opened gives an empty string, the same as an empty file; the callers here
// print whatever comes back.
std::string read_text(const char *path) {
    std::string text;
    if (fw::unique_file file{std::fopen(path, "r")}) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) text.append(buffer, n);
    }
    return text;
}

void print_lines(const std::string &text, std::size_t most, const char *indent = "") {
    std::size_t start = 0, lines = 0;
    // With a, b and c on three lines and most 2, it prints a and b and then the dots, since start
    // is still inside the text. With only a and b, each ended by a newline, start equals the size
    // after b and no dots follow.
    while (start < text.size() && lines < most) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::printf("%s%.*s\n", indent, static_cast<int>(end - start), text.c_str() + start);
        start = end + 1;
        ++lines;
    }
    if (start < text.size()) std::printf("%s...\n", indent);
}

bool daemon_running() { return !programs::processes_named("device_detect_d").empty(); }

template <typename Cond>
bool wait_until(double seconds, Cond cond) {
    return programs::wait_until(seconds, 0.02, cond);
}

void describe(const std::vector<fwlan::lan_host> &hosts) {
    std::printf(
        "bridge br0 with the router's address 198.51.100.1/24, %zu hosts in network namespaces on "
        "veth links\n",
        hosts.size());
    // Pairs each kind of host with its heading. The loop below goes through the hosts once per
    // kind, so they print grouped whatever their order in the vector.
    struct group {
        fwlan::lan_host::kind kind;
        const char *what;
    } groups[] = {
        {fwlan::lan_host::kind::leased, "with DHCP leases (host names) in /tmp/udhcpd.leases"},
        {fwlan::lan_host::kind::cached, "known only to the router's ARP cache"},
        {fwlan::lan_host::kind::silent, "silent until probed (no lease, no ARP-cache entry)"}};
    for (const group &g : groups) {
        std::string list;
        int count = 0;
        for (const fwlan::lan_host &host : hosts) {
            if (host.known_as != g.kind) continue;
            ++count;
            list += "\n    " + host.ip + "  " + host.mac +
                    (host.hostname.empty() ? "" : "  " + host.hostname);
        }
        std::printf("  %d %s:%s\n", count, g.what, list.c_str());
    }
}

// The daemon inherits standard error from the shell that starts it: its log goes to a file.
bool start_detection() {
    shared_br_device_detect_init();
    // Whatever is still buffered must go out before descriptor 2 changes, or it would land in the
    // daemon's log.
    std::fflush(stderr);
    // The saved copy is close-on-exec, so the daemon does not get the demo's own standard error
    // through it. The copy that dup2 makes on descriptor 2 has no such flag, and that is how the
    // log is inherited.
    fw::unique_fd saved(fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0));
    fw::unique_fd log(open(daemon_log, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!saved || !log) return false;
    dup2(log.get(), STDERR_FILENO);
    shared_br_device_detect_start_userspace_daemon();
    dup2(saved.get(), STDERR_FILENO);
    // The start call leaves the daemon in the background, so its pid file is polled for up to 10
    // s. A time-out here is what main reports as a failed start.
    return wait_until(10, [] { return access(daemon_pid_file, F_OK) == 0; });
}

// Another process asks, as the web server would: request, then wait for the marker.
int request_scan() {
    // fork copies unwritten output too; flushed first, it cannot be printed once by each process.
    std::fflush(stdout);
    pid_t requester = fork();
    if (requester < 0) return -1;
    if (requester == 0) {
        const double started = programs::seconds_now();
        shared_br_device_detect_do_lan_scan();
        int pauses = shared_br_device_detect_wait_until_scan_done(scan_timeout_seconds);
        if (pauses < 0) {
            std::printf("pid %d: no answer within %d s\n", static_cast<int>(getpid()),
                        scan_timeout_seconds);
            _exit(1);
        }
        std::printf(
            "pid %d: shared_br_device_detect_do_lan_scan(), then "
            "shared_br_device_detect_wait_until_scan_done(%d)\n"
            "  done after %d pauses of 100 ms (%.1f s); the daemon's result in the marker: %s\n",
            static_cast<int>(getpid()), scan_timeout_seconds, pauses, programs::seconds_now() - started,
            read_text("/tmp/device_detect/scanDone").c_str());
        // _exit writes out no stdio buffers, hence the flush. It ends the child here, instead of
        // letting it go on with the parent's part of the demo or run the parent's cleanup.
        std::fflush(stdout);
        _exit(0);
    }
    int status = 0;
    while (waitpid(requester, &status, 0) < 0 && errno == EINTR) {}
    // A child ended by a signal has no exit status and counts as failed with 1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

// Every host with its address, MAC and lease name, as the table shows it.
int check_found(const br_device_info_table &table, const std::vector<fwlan::lan_host> &hosts) {
    int found = 0;
    for (const fwlan::lan_host &host : hosts) {
        for (std::size_t i = 0; i < fw::valid_records(table); ++i) {
            const br_device_info &device = table.devices[i];
            // All three texts have to match. A host with an empty hostname matches only a record
            // whose name is empty as well.
            if (host.mac == programs::mac_text(device.mac) &&
                host.ip == programs::ipv4_text(device.ip) &&
                host.hostname == fw::field_text(device.name))
                ++found;
        }
    }
    return found;
}

}  // namespace

int main() {
    const char *inside = std::getenv("FWSANDBOX");
    if (!inside || std::strcmp(inside, "1") != 0) {
        std::fprintf(stderr, "fwdemo: run me through fwsandbox (./dev demo does)\n");
        return 2;
    }
    const double started = programs::seconds_now();
    // Line by line even into a pipe, so that this output keeps its place among the lines other
    // processes write to it.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    say("A virtual LAN");
    fwlan::virtual_lan lan("198.51.100.1/24");
    // 12 + 4 + 4 gives 20 hosts, the number the found count is held against at the end.
    const std::vector<fwlan::lan_host> hosts = fwlan::home_lan_hosts(12, 4, 4);
    if (!lan.ready() || !fwlan::populate(lan, hosts, lease_path)) {
        std::fprintf(stderr, "fwdemo: the virtual LAN could not be made (see above)\n");
        return 1;
    }
    describe(hosts);

    say("Detection started as the firmware starts it");
    if (!start_detection()) {
        std::fprintf(stderr, "fwdemo: device_detect_d did not start; its log:\n%s",
                     read_text(daemon_log).c_str());
        return 1;
    }
    std::printf(
        "shared_br_device_detect_init(): device node, module, the five segments, known devices "
        "from NVRAM\n"
        "shared_br_device_detect_start_userspace_daemon(): \"device_detect_d &\", pid %s",
        read_text(daemon_pid_file).c_str());

    say("A scan requested from another process");
    // The result is kept for the exit status only; after a failed request the demo goes on and
    // shows the table as it is.
    const int requested = request_scan();

    auto table = fw::zeroed_heap<br_device_info_table>();
    if (!table ||
        shared_br_device_detect_read_device_info_table_from_shared_momory(table.get()) != 0)
        return 1;
    say("The attached-device table (shared_br_device_detect_print_device_info_table)");
    shared_br_device_detect_print_device_info_table(table.get(), "/tmp/attached-devices.txt");
    std::fputs(read_text("/tmp/attached-devices.txt").c_str(), stdout);

    shared_br_device_detect_write_device_info_table_to_json_from_shared_momory(json_path);
    std::printf("\n== The JSON file: %s (its first lines)\n", json_path);
    print_lines(read_text(json_path), 16);

    say("Counts");
    const int found = check_found(*table, hosts);
    std::printf(
        "devices: %d (shared_br_device_detect_get_attached_device_count)\n"
        "satellites: %d (shared_br_device_detect_get_attached_satellite_count)\n"
        "hosts found with their address, MAC and lease name: %d of %zu\n",
        shared_br_device_detect_get_attached_device_count(),
        shared_br_device_detect_get_attached_satellite_count(), found, hosts.size());

    say("Detection stopped");
    shared_br_device_detect_stop_userspace_daemon();
    shared_br_device_detect_deinit();
    // The stop is checked by looking for the process, for up to 15 s. The log is printed after
    // this so that the daemon's last lines are in it.
    const bool stopped = wait_until(15, [] { return !daemon_running(); });
    std::printf(
        "shared_br_device_detect_stop_userspace_daemon(), shared_br_device_detect_deinit(): %s\n",
        stopped ? "device_detect_d has ended, the module is unloaded"
                : "device_detect_d is still running!");
    std::printf("the daemon's log (%s):\n", daemon_log);
    print_lines(read_text(daemon_log), 40, "  ");

    say("Where to look next");
    std::printf(
        "  fwctl --help                   the tables, scans and detection from a shell "
        "(programs/fwctl)\n"
        "  device_detect_d --help         the detector's options and defaults "
        "(programs/device_detect_d)\n"
        "  a shell in a sandbox like this one, with the same LAN tools:\n"
        "    build/host/tools/sandbox/fwsandbox --bind $PWD --stage build/host/sandbox-root \\\n"
        "      --env 'LD_PRELOAD=/usr/lib/fwsandbox/preload/$LIB/libfwdetect_module.so' -- bash\n"
        "    then: fwctl start; fwctl scan --wait 30; fwctl show attached\n"
        "  tests/integration/             the same run as a test: unplugged hosts, user-set names\n"
        "  programs/README.md             the detector: passes, records, options\n"
        "  platform/README.md             the stand-ins (module, NVRAM, ...) and how to inspect "
        "them\n"
        "done in %.1f s\n",
        programs::seconds_now() - started);
    // 19 of 20 hosts found gives 1 even when the scan and the stop went well.
    return requested == 0 && stopped && found == static_cast<int>(hosts.size()) ? 0 : 1;
}
