// SPDX-License-Identifier: MIT
// Detection end to end, against the pacing it must keep and against the peer our users reach
// for, arp-scan (its default run: two tries a host, 500 ms timeout, 256 kbit/s), on the same
// virtual LAN in the same run: 20, 100 and 250 hosts, each a network namespace of its own (60 %
// with DHCP leases, 20 % in the router's ARP cache, 20 % silent), the router at 198.51.100.1/24.
//
// - RequestedScan/N: from shared_br_device_detect_do_lan_scan to the published table (the
//   scan-done marker, polled every millisecond), everyone attached. The floor is the pacing of
//   what the pass sent: the requests counted on br0 during the scan, 2 ms apart (the default
//   --pacing-ms); the ratio is what the pass adds on top of it (the candidate table, the sources,
//   the last window, publishing and feeding the other tables).
// - VersusArpScan/N: the same requested scan, and arp-scan's default run as its floor: the ratio
//   is the detector's time over arp-scan's, both run alternately.
// - FirstPassUnderLoss/P (100 hosts, P % of the frames towards every host dropped at random,
//   from the start): a detector started fresh, from its start to its first published table,
//   against arp-scan under the same loss; the label says how many hosts each found in one run.
// - StaysAttachedUnderLoss/30 (100 hosts): ten requested passes at 30 % loss; the label says how
//   many of the attached hosts left the table (the goal is none) and how many were found.
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <unistd.h>

#include "bench.h"
#include "common/heap.h"
#include "common/pause.h"
#include "frame_capture.h"
#include "fwshared.h"
#include "home_lan.h"

namespace {

constexpr const char *lease_path = "/tmp/udhcpd.leases";
constexpr const char *pid_file = "/tmp/device_detect_d/pid";
constexpr const char *marker = "/tmp/device_detect/scanDone";
constexpr double pacing_ms = 2;  // the detector's default --pacing-ms

bool daemon_running() { return std::system("pidof device_detect_d >/dev/null") == 0; }

template <typename Cond>
bool wait_until(double seconds, Cond cond, long poll_us = 10000) {
    for (double waited = 0; !cond(); waited += static_cast<double>(poll_us) / 1e6) {
        if (waited > seconds) return false;
        fw::pause_microseconds(poll_us);
    }
    return true;
}

double seconds_since(fwbench::steady::time_point start) {
    return fwbench::seconds_between(start, fwbench::steady::now());
}

// The addresses that answered one arp-scan run on br0, and how long it took.
struct peer_run {
    std::set<std::string> found;
    double seconds = 0;
};

peer_run arp_scan() {
    peer_run run;
    const auto start = fwbench::steady::now();
    FILE *output = popen("arp-scan --interface br0 --localnet 2>/dev/null", "r");
    if (!output) return run;
    char line[512];
    while (std::fgets(line, sizeof line, output)) {
        const std::string text = line;
        if (text.rfind("198.51.100.", 0) == 0 && text.find('\t') != std::string::npos)
            run.found.insert(text.substr(0, text.find('\t')));
    }
    pclose(output);
    run.seconds = seconds_since(start);
    return run;
}

// The published table's devices.
std::set<std::string> published() {
    std::set<std::string> macs;
    auto table = fw::zeroed_heap<br_device_info_table>();
    if (!table ||
        shared_br_device_detect_read_device_info_table_from_shared_momory(table.get()) != 0)
        return macs;
    for (int i = 0; i < table->count && i < BR_DEVICE_INFO_MAX; ++i) {
        char text[18];
        const unsigned char *m = table->devices[i].mac;
        std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", m[0], m[1], m[2], m[3],
                      m[4], m[5]);
        macs.insert(text);
    }
    return macs;
}

// One LAN and its detector at a time; a benchmark of another size replaces both.
struct detection_lan {
    std::unique_ptr<fwtest::virtual_lan> lan;
    int hosts = 0;

    void stop_daemon() {
        shared_br_device_detect_stop_userspace_daemon();
        wait_until(20, [] { return !daemon_running(); });
    }

    void stop() {
        if (!lan) return;
        stop_daemon();
        lan.reset();
    }

    bool make(int count) {
        if (lan && hosts == count) return true;
        stop();
        lan = std::make_unique<fwtest::virtual_lan>("198.51.100.1/24");
        const int leased = count * 6 / 10, cached = count / 5;
        if (!lan->ready() ||
            !fwtest::populate(*lan, fwtest::home_lan_hosts(leased, cached, count - leased - cached),
                              lease_path))
            return false;
        hosts = count;
        static const bool started_up = shared_br_device_detect_init() == 0;  // once: the module
        return started_up;
    }

    // A fresh detector (nothing attached), up to the end of its start pass; the seconds that
    // took, or a negative number when it did not come up.
    double start_daemon() {
        if (daemon_running()) stop_daemon();
        unlink(marker);
        const auto start = fwbench::steady::now();
        // --interval 0: no timer pass comes between the measured ones.
        if (std::system("device_detect_d --interval 0 2>>/tmp/device_detect_d.log &") != 0 ||
            !wait_until(
                10, [] { return access(pid_file, F_OK) == 0; }, 1000) ||
            !wait_until(
                60, [] { return shared_br_device_detect_is_scan_done() == 1; }, 1000))
            return -1;
        return seconds_since(start);
    }

    // The LAN of `count` hosts, no loss, its detector running with everyone attached.
    bool ready(int count) {
        if (!make(count)) return false;
        lan->restore_lan();
        if (daemon_running() && static_cast<int>(published().size()) == count) return true;
        return start_daemon() >= 0 && scan() && static_cast<int>(published().size()) == count;
    }

    // A request and its answer: false when none came.
    static bool scan() {
        shared_br_device_detect_do_lan_scan();
        return wait_until(
            60, [] { return shared_br_device_detect_is_scan_done() == 1; }, 1000);
    }
};

detection_lan current;

// The requested scan, timed; the requests it sent, counted on br0.
struct timed_scan {
    double seconds = 0;
    std::size_t requests = 0;
    bool answered = false;
};

timed_scan requested_scan() {
    fwtest::frame_capture capture("br0");
    timed_scan result;
    const auto start = fwbench::steady::now();
    result.answered = detection_lan::scan();
    result.seconds = seconds_since(start);
    result.requests = fwtest::sent_arp_requests(capture.take()).size();
    return result;
}

std::string found_text(std::size_t found, int hosts) {
    char text[64];
    std::snprintf(text, sizeof text, "%zu/%d (%.1f %%)", found, hosts,
                  100.0 * static_cast<double>(found) / hosts);
    return text;
}

void set_floor(benchmark::State &state, double operation_seconds, double floor_seconds) {
    const double runs = static_cast<double>(state.iterations());
    state.counters["floor_ms"] = floor_seconds / runs * 1e3;
    state.counters["ratio"] = floor_seconds > 0 ? operation_seconds / floor_seconds : 0;
}

// Requested scans with everyone attached, against the pacing of what they sent or, with
// `against_peer`, against arp-scan run after each.
void requested_scans(benchmark::State &state, bool against_peer) {
    const int hosts = static_cast<int>(state.range(0));
    if (!fwbench::require(state, current.ready(hosts),
                          "the LAN or the detector could not be set up"))
        return;
    double total = 0, floor = 0;
    std::size_t requests = 0, peer_found = hosts;
    bool everyone = true;
    for (auto _ : state) {
        timed_scan scan = requested_scan();
        everyone = everyone && scan.answered && static_cast<int>(published().size()) == hosts;
        state.SetIterationTime(scan.seconds);
        total += scan.seconds;
        requests = scan.requests;
        if (against_peer) {
            peer_run peer = arp_scan();
            peer_found = std::min(peer_found, peer.found.size());
            floor += peer.seconds;
        } else {
            floor += static_cast<double>(scan.requests) * pacing_ms / 1e3;
        }
    }
    fwbench::require(state, everyone, "the table did not hold every host");
    set_floor(state, total, floor);
    state.SetLabel(against_peer ? "floor: arp-scan; found " + found_text(hosts, hosts) +
                                      ", arp-scan " + found_text(peer_found, hosts)
                                : std::to_string(requests) + " requests a pass");
}

void BM_RequestedScan(benchmark::State &state) { requested_scans(state, false); }
void BM_VersusArpScan(benchmark::State &state) { requested_scans(state, true); }

constexpr int loss_hosts = 100;

void BM_FirstPassUnderLoss(benchmark::State &state) {
    const int percent = static_cast<int>(state.range(0));
    if (!fwbench::require(state, current.make(loss_hosts) && current.lan->set_lan_loss(percent),
                          "the LAN could not be set up"))
        return;
    double total = 0, peer_total = 0, found = 0, peer_found = 0;
    bool started = true;
    for (auto _ : state) {
        const double seconds = current.start_daemon();
        started = started && seconds >= 0;
        found += static_cast<double>(published().size());
        peer_run peer = arp_scan();
        peer_found += static_cast<double>(peer.found.size());
        state.SetIterationTime(seconds < 0 ? 0 : seconds);
        total += seconds;
        peer_total += peer.seconds;
    }
    current.lan->restore_lan();
    fwbench::require(state, started, "the detector did not come up");
    set_floor(state, total, peer_total);
    const double runs = static_cast<double>(state.iterations());
    char label[160];
    std::snprintf(
        label, sizeof label,
        "floor: arp-scan; found in one run %.1f %%, arp-scan %.1f %% (%d hosts, %.0f runs)",
        100.0 * found / runs / loss_hosts, 100.0 * peer_found / runs / loss_hosts, loss_hosts,
        runs);
    state.SetLabel(label);
}

void BM_StaysAttachedUnderLoss(benchmark::State &state) {
    const int percent = static_cast<int>(state.range(0));
    constexpr int passes = 10;
    if (!fwbench::require(state, current.ready(loss_hosts) && current.lan->set_lan_loss(percent),
                          "the LAN or the detector could not be set up"))
        return;
    std::size_t left = 0, fewest = loss_hosts;
    double total = 0, floor = 0;
    for (auto _ : state) {
        const std::set<std::string> attached = published();
        std::set<std::string> gone;
        for (int pass = 0; pass < passes; ++pass) {
            timed_scan scan = requested_scan();
            total += scan.seconds;
            floor += static_cast<double>(scan.requests) * pacing_ms / 1e3;
            const std::set<std::string> now = published();
            fewest = std::min(fewest, now.size());
            for (const std::string &mac : attached)
                if (!now.count(mac)) gone.insert(mac);
        }
        left += gone.size();
        state.SetIterationTime(total / passes);
    }
    current.lan->restore_lan();
    set_floor(state, total / passes, floor / passes);  // per pass
    state.SetLabel(std::to_string(left) + " of " + std::to_string(loss_hosts) +
                   " attached hosts left in " + std::to_string(passes) +
                   " passes; fewest in a table " + std::to_string(fewest));
}

void add(const char *name, void (*run)(benchmark::State &), int arg, int iterations) {
    benchmark::RegisterBenchmark(name, run)
        ->Arg(arg)
        ->Iterations(iterations)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
}

// In this order, so that each LAN is made once.
const bool registered = [] {
    for (int hosts : {20, 100}) {
        add("BM_RequestedScan", BM_RequestedScan, hosts, 5);
        add("BM_VersusArpScan", BM_VersusArpScan, hosts, 3);
    }
    for (int percent : {10, 30}) add("BM_FirstPassUnderLoss", BM_FirstPassUnderLoss, percent, 5);
    add("BM_StaysAttachedUnderLoss", BM_StaysAttachedUnderLoss, 30, 1);
    add("BM_RequestedScan", BM_RequestedScan, 250, 5);
    add("BM_VersusArpScan", BM_VersusArpScan, 250, 3);
    return true;
}();

}  // namespace

int main(int argc, char **argv) {
    int status = fwbench::run(argc, argv);
    current.stop();
    return status;
}
