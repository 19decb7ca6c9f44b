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
// - FramesPerPass/20: the requests of one requested pass once every address has had its first
//   passes (the broadcast budget in force), broadcast and unicast, counted on br0.
// - PassCpu/N: the detector's CPU time (user and system) for a requested pass, against arp-scan's
//   CPU time for its default run on the same LAN (the floor).
// - IdleCpu/250: the detector between passes for 20 s while every host says something by ARP once
//   a second (250 frames a second, from one host's port); the floor is 1 % of a core.
// - ChattyJoin/N, Move/20, Takeover/20, ReturningOwner/20: with the detector on its defaults (a
//   pass every 60 s) and arpwatch (Debian's, -d: its reports on standard error) on br0, a device
//   that probes for its address, announces it 1 s later and then talks (a ping of the router), a
//   device that moves to a new address, a new MAC on the address of an unplugged device, and that
//   device plugged back in, each announcing. The time is from the claiming frame (the
//   announcement, as captured on br0) to the table showing it (polled every millisecond: the new
//   record in; the old one out or both marked); the floor is arpwatch's report of it (new station,
//   changed ethernet address, flip flop). The label gives median and max of both, and for joins
//   the time from the device's first frame (its probe).
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sched.h>
#include <set>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <linux/if_packet.h>
#include <net/if.h>
#include <arpa/inet.h>
#include <unistd.h>
#include <vector>

#include "attached_marks.h"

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
    std::unique_ptr<fwlan::virtual_lan> lan;
    int hosts = 0;
    int serial = 0;  // which LAN this is, one after the other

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
        lan = std::make_unique<fwlan::virtual_lan>("198.51.100.1/24");
        const int leased = count * 6 / 10, cached = count / 5;
        if (!lan->ready() ||
            !fwlan::populate(*lan, fwlan::home_lan_hosts(leased, cached, count - leased - cached),
                              lease_path))
            return false;
        hosts = count;
        ++serial;
        taken.clear();
        static const bool started_up = shared_br_device_detect_init() == 0;  // once: the module
        return started_up;
    }

    // A fresh detector (nothing attached), up to the end of its start pass; the seconds that
    // took, or a negative number when it did not come up.
    // An address that no host of the LAN holds and no event has used, highest first; "" when
    // none is left.
    std::set<std::string> taken;
    std::string free_address() {
        std::set<std::string> held;
        const int leased = hosts * 6 / 10, cached = hosts / 5;
        for (const fwlan::lan_host &host :
             fwlan::home_lan_hosts(leased, cached, hosts - leased - cached))
            held.insert(host.ip);
        for (int last = 254; last >= 2; --last) {
            const std::string ip = "198.51.100." + std::to_string(last);
            if (!held.count(ip) && taken.insert(ip).second) return ip;
        }
        return "";
    }

    // `options`: --interval 0 unless told, so that no timer pass comes between measured ones.
    double start_daemon(const std::string &options = "--interval 0") {
        if (daemon_running()) stop_daemon();
        unlink(marker);
        const auto start = fwbench::steady::now();
        if (std::system(("device_detect_d " + options + " 2>>/tmp/device_detect_d.log &").c_str()) !=
                0 ||
            !wait_until(
                10, [] { return access(pid_file, F_OK) == 0; }, 1000) ||
            !wait_until(
                60, [] { return shared_br_device_detect_is_scan_done() == 1; }, 1000))
            return -1;
        return seconds_since(start);
    }

    // The LAN of `count` hosts, no loss, its detector running with everyone attached.
    bool ready(int count, const std::string &options = "--interval 0") {
        if (!make(count)) return false;
        lan->restore_lan();
        // A detector on its defaults has been following the LAN's changes (hosts that joined,
        // moved, were replaced): it stays.
        if (daemon_running() && options == running_options &&
            (options.empty() || static_cast<int>(published().size()) == count))
            return true;
        running_options = options;
        return start_daemon(options) >= 0 && scan() &&
               static_cast<int>(published().size()) == count;
    }
    std::string running_options;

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
    fwlan::frame_capture capture("br0");
    timed_scan result;
    const auto start = fwbench::steady::now();
    result.answered = detection_lan::scan();
    result.seconds = seconds_since(start);
    result.requests = fwlan::sent_arp_requests(capture.take()).size();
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


// --- The detector between passes, against arpwatch -------------------------------------------

double realtime_seconds() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The detector's CPU time so far (user and system, all its threads), in seconds.
double detector_cpu_seconds() {
    FILE *pid_text = std::fopen(pid_file, "r");
    long pid = 0;
    if (!pid_text) return 0;
    if (std::fscanf(pid_text, "%ld", &pid) != 1) pid = 0;
    std::fclose(pid_text);
    FILE *stat = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (!stat) return 0;
    char text[1024] = "";
    const std::size_t length = std::fread(text, 1, sizeof text - 1, stat);
    std::fclose(stat);
    text[length] = '\0';
    const char *after = std::strrchr(text, ')');
    if (!after) return 0;
    std::istringstream fields(after + 2);
    std::string field;
    unsigned long long ticks = 0;
    for (int number = 3; number <= 15 && fields >> field; ++number)
        if (number >= 14) ticks += std::stoull(field);
    return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// arp-scan's default run and the CPU time it took (getrusage of the children around it).
double arp_scan_cpu_seconds() {
    rusage before{}, after{};
    getrusage(RUSAGE_CHILDREN, &before);
    arp_scan();
    getrusage(RUSAGE_CHILDREN, &after);
    auto seconds = [](const timeval &t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(after.ru_utime) - seconds(before.ru_utime) + seconds(after.ru_stime) -
           seconds(before.ru_stime);
}

// Debian's arpwatch on br0 in debug mode: its reports come on standard error, each with a
// "Subject: KIND (...)" line and an "ip address: A.B.C.D" line; each is noted with the time its
// address line was read.
class arpwatch_peer {
public:
    bool start() {
        fwbench::write_file("/tmp/arpwatch/arp.dat", "");
        int out[2];
        if (pipe(out) != 0) return false;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], STDERR_FILENO);
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            execlp("arpwatch", "arpwatch", "-d", "-N", "-p", "-i", "br0", "-f",
                   "/tmp/arpwatch/arp.dat", static_cast<char *>(nullptr));
            _exit(127);
        }
        close(out[1]);
        if (pid_ < 0) {
            close(out[0]);
            return false;
        }
        reader_ = std::thread([this, fd = out[0]] { read_reports(fd); });
        return true;
    }
    ~arpwatch_peer() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        if (reader_.joinable()) reader_.join();
    }
    // The first report whose kind starts with `kind` for `ip`, read after `after`; negative
    // when none came.
    double report_time(const std::string &kind, const std::string &ip, double after) const {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const report &r : reports_)
            if (r.ip == ip && r.kind.rfind(kind, 0) == 0 && r.time >= after) return r.time;
        return -1;
    }

private:
    struct report {
        std::string kind, ip;
        double time;
    };
    void read_reports(int fd) {
        FILE *in = fdopen(fd, "r");
        if (!in) return;
        char line[512];
        std::string kind;
        while (std::fgets(line, sizeof line, in)) {
            const std::string text = line;
            if (auto at = text.find("Subject: "); at != std::string::npos) {
                kind = text.substr(at + 9);
            } else if (auto ip_at = text.find("ip address: "); ip_at != std::string::npos) {
                std::string ip = text.substr(ip_at + 12);
                ip.erase(ip.find_last_not_of(" \n") + 1);
                std::lock_guard<std::mutex> lock(mutex_);
                reports_.push_back({kind, ip, realtime_seconds()});
            }
        }
        std::fclose(in);
    }
    pid_t pid_ = -1;
    std::thread reader_;
    mutable std::mutex mutex_;
    std::vector<report> reports_;
};

// The first time (CLOCK_REALTIME) the table meets `cond`, polled every millisecond for up to
// `seconds`; negative when it never did.
template <typename Cond>
double table_time(double seconds, Cond cond) {
    const double limit = realtime_seconds() + seconds;
    for (;;) {
        auto table = fw::zeroed_heap<br_device_info_table>();
        if (table &&
            shared_br_device_detect_read_device_info_table_from_shared_momory(table.get()) == 0 &&
            cond(*table))
            return realtime_seconds();
        if (realtime_seconds() > limit) return -1;
        fw::pause_microseconds(1000);
    }
}

std::string mac_text_of(const br_device_info &device) {
    char text[18];
    const unsigned char *m = device.mac;
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", m[0], m[1], m[2], m[3], m[4],
                  m[5]);
    return text;
}

std::string ip_text_of(std::uint32_t ip) {
    return std::to_string(ip >> 24) + "." + std::to_string((ip >> 16) & 255) + "." +
           std::to_string((ip >> 8) & 255) + "." + std::to_string(ip & 255);
}

// The record of `mac` in the table: its address, and whether it is marked.
std::optional<std::pair<std::string, bool>> record_of(const br_device_info_table &table,
                                                      const std::string &mac) {
    for (int i = 0; i < table.count && i < BR_DEVICE_INFO_MAX; ++i)
        if (mac_text_of(table.devices[i]) == mac)
            return std::make_pair(ip_text_of(table.devices[i].ip),
                                  (attached_marks::flags_of(table.devices[i]) &
                                   attached_marks::address_conflict) != 0);
    return std::nullopt;
}

// The capture time of the first ARP frame on br0 from `mac`: its announcement of `ip` (sender and
// target `ip`) when `announcement`, else any (a probe).
double frame_time(const std::vector<fwlan::captured_frame> &frames, const std::string &mac,
                  const std::string &ip, bool announcement) {
    for (const fwlan::captured_frame &frame : frames) {
        if (frame.outgoing || frame.bytes.size() < 42 || frame.bytes[12] != 0x08 ||
            frame.bytes[13] != 0x06)
            continue;
        char sender_mac[18];
        const std::uint8_t *m = frame.bytes.data() + 22;
        std::snprintf(sender_mac, sizeof sender_mac, "%02x:%02x:%02x:%02x:%02x:%02x", m[0], m[1],
                      m[2], m[3], m[4], m[5]);
        if (sender_mac != mac) continue;
        if (announcement &&
            (fwlan::arp_sender(frame) != ip || fwlan::arp_target(frame) != ip))
            continue;
        return static_cast<double>(frame.time_ns) / 1e9;
    }
    return -1;
}

// Latencies of one kind of event, in seconds, with the peer's.
struct latencies {
    std::vector<double> ours, peer, from_first;
    int missed = 0, peer_missed = 0;

    // One event: the claiming frame's time, when the table showed it and when arpwatch reported
    // it (negative: never).
    void add(benchmark::State &state, double claimed, double in_table, double reported) {
        if (in_table < 0 || claimed < 0) {
            ++missed;
            state.SetIterationTime(5);
        } else {
            ours.push_back(in_table - claimed);
            state.SetIterationTime(std::max(0.0, in_table - claimed));
        }
        if (reported < 0 || claimed < 0)
            ++peer_missed;
        else
            peer.push_back(reported - claimed);
    }
    static double median(std::vector<double> v) {
        if (v.empty()) return -1;
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    }
    static double max(const std::vector<double> &v) {
        return v.empty() ? -1 : *std::max_element(v.begin(), v.end());
    }
    void finish(benchmark::State &state) const {
        double peer_total = 0;
        for (double t : peer) peer_total += t;
        double our_total = 0;
        for (double t : ours) our_total += t;
        const double runs = static_cast<double>(state.iterations());
        state.counters["floor_ms"] = peer.empty() ? 0 : peer_total / static_cast<double>(peer.size()) * 1e3;
        state.counters["ratio"] = peer_total > 0 && !ours.empty()
                                      ? (our_total / static_cast<double>(ours.size())) /
                                            (peer_total / static_cast<double>(peer.size()))
                                      : 0;
        char label[256];
        std::snprintf(label, sizeof label,
                      "median %.0f ms, max %.0f ms%s; arpwatch median %.0f ms, max %.0f ms; "
                      "missed %d, arpwatch %d of %.0f",
                      median(ours) * 1e3, max(ours) * 1e3,
                      from_first.empty()
                          ? ""
                          : (", from the first frame " + std::to_string(static_cast<int>(
                                                             median(from_first) * 1e3)) +
                             " ms median")
                                .c_str(),
                      median(peer) * 1e3, max(peer) * 1e3, missed, peer_missed, runs);
        state.SetLabel(label);
    }
};

std::unique_ptr<arpwatch_peer> peer_watch;

// The LAN of `count` hosts with the detector on its defaults and arpwatch beside it.
bool live_ready(int count) {
    static int watched = -1;
    if (!current.ready(count, "")) return false;
    // A new LAN has a new br0: arpwatch starts again on it.
    if (watched != current.serial) peer_watch.reset();
    watched = current.serial;
    if (!peer_watch) {
        peer_watch = std::make_unique<arpwatch_peer>();
        if (!peer_watch->start()) return false;
        fw::pause_microseconds(1000000);  // its start-up
        // A pass that every host answers: arpwatch knows the LAN as the detector does.
        return detection_lan::scan();
    }
    return true;
}

void stop_peer() { peer_watch.reset(); }

int event_serial = 0;  // names of the hosts the events add, unique in the run

struct new_host {
    std::string name, mac;
};

new_host another_host() {
    ++event_serial;
    char name[16], mac[24];
    std::snprintf(name, sizeof name, "ev%03d", event_serial);
    std::snprintf(mac, sizeof mac, "02:00:5e:30:%02x:%02x", event_serial >> 8, event_serial & 255);
    return {name, mac};
}

void ping_router(const std::string &host) {
    // Its traffic; whether the router answers is not the point.
    const int status =
        std::system(("ip netns exec " + host + " ping -c 1 -W 1 198.51.100.1 >/dev/null 2>&1").c_str());
    (void)status;
}

// Pauses a random part of `seconds`: events at random moments of whatever the detector does.
void random_pause(double seconds) {
    fw::pause_microseconds(static_cast<long long>(seconds * 1e6 * (std::rand() % 1000) / 1000.0));
}

void BM_ChattyJoin(benchmark::State &state) {
    const int hosts = static_cast<int>(state.range(0));
    if (!fwbench::require(state, live_ready(hosts), "the LAN, the detector or arpwatch"))
        return;
    latencies result;
    for (auto _ : state) {
        const new_host device = another_host();
        const std::string ip = current.free_address();
        if (!fwbench::require(state, !ip.empty(), "a free address")) return;
        if (!fwbench::require(state, current.lan->add_host(device.name, device.mac, ip + "/24"),
                              "the joining host"))
            return;
        random_pause(1.0);
        fwlan::frame_capture capture("br0");
        current.lan->probe_address(device.name, ip);  // waits its 1 s for an answer
        current.lan->announce_address(device.name, ip);
        ping_router(device.name);
        const double in_table = table_time(5, [&](const br_device_info_table &table) {
            auto record = record_of(table, device.mac);
            return record && record->first == ip;
        });
        fw::pause_microseconds(1500000);  // arpwatch's report, however late
        const auto frames = capture.take();
        const double announced = frame_time(frames, device.mac, ip, true);
        const double first = frame_time(frames, device.mac, ip, false);
        result.add(state, announced, in_table,
                   peer_watch->report_time("new station", ip, first - 0.001));
        if (in_table >= 0 && first >= 0) result.from_first.push_back(in_table - first);
    }
    result.finish(state);
}

// One host of the LAN that no event has used yet.
const fwlan::lan_host *unused_host(std::set<std::string> &used) {
    static std::vector<fwlan::lan_host> all;
    const int count = current.hosts;
    all = fwlan::home_lan_hosts(count * 6 / 10, count / 5, count - count * 6 / 10 - count / 5);
    for (const fwlan::lan_host &host : all)
        if (!used.count(host.name)) {
            used.insert(host.name);
            return &host;
        }
    return nullptr;
}

std::set<std::string> used_hosts;

void BM_Move(benchmark::State &state) {
    if (!fwbench::require(state, live_ready(static_cast<int>(state.range(0))),
                          "the LAN, the detector or arpwatch"))
        return;
    latencies result;
    for (auto _ : state) {
        const fwlan::lan_host *host = unused_host(used_hosts);
        const std::string ip = current.free_address();
        if (!fwbench::require(state, host != nullptr && !ip.empty(), "a host to move")) return;
        random_pause(1.0);
        fwlan::frame_capture capture("br0");
        const double started = realtime_seconds();
        current.lan->set_host_address(host->name, ip + "/24");
        current.lan->announce_address(host->name, ip);
        const double in_table = table_time(5, [&](const br_device_info_table &table) {
            auto record = record_of(table, host->mac);
            return record && record->first == ip;
        });
        fw::pause_microseconds(1500000);
        const double announced = frame_time(capture.take(), host->mac, ip, true);
        result.add(state, announced, in_table, peer_watch->report_time("", ip, started));
    }
    result.finish(state);
}

// A takeover: the owner unplugged, a new MAC announces its address; then (`returning`) the owner
// plugged back in announces it too. Timed: the takeover (new record in, the old one out or
// marked) or the return (both marked).
void takeovers(benchmark::State &state, bool returning) {
    if (!fwbench::require(state, live_ready(static_cast<int>(state.range(0))),
                          "the LAN, the detector or arpwatch"))
        return;
    latencies result;
    for (auto _ : state) {
        const fwlan::lan_host *owner = unused_host(used_hosts);
        if (!fwbench::require(state, owner != nullptr, "a host to take over")) return;
        const new_host taker = another_host();
        current.lan->set_host_link(owner->name, false);
        random_pause(1.0);
        fwlan::frame_capture capture("br0");
        double started = realtime_seconds();
        current.lan->add_host(taker.name, taker.mac, owner->ip + "/24");
        current.lan->announce_address(taker.name, owner->ip);
        double in_table = table_time(5, [&](const br_device_info_table &table) {
            auto in = record_of(table, taker.mac);
            auto old = record_of(table, owner->mac);
            return in && in->first == owner->ip && (!old || old->second);
        });
        double announced = frame_time(capture.take(), taker.mac, owner->ip, true);
        std::string peer_kind = "changed ethernet address";
        if (returning) {
            // Wait until the owner's record has gone (replaced), then bring it back.
            table_time(5, [&](const br_device_info_table &table) {
                return !record_of(table, owner->mac);
            });
            fw::pause_microseconds(1000000);
            fwlan::frame_capture back("br0");
            started = realtime_seconds();
            current.lan->set_host_link(owner->name, true);
            fw::pause_microseconds(50000);  // the port forwarding again
            current.lan->announce_address(owner->name, owner->ip);
            in_table = table_time(5, [&](const br_device_info_table &table) {
                auto a = record_of(table, owner->mac);
                auto b = record_of(table, taker.mac);
                return a && b && a->second && b->second;
            });
            announced = frame_time(back.take(), owner->mac, owner->ip, true);
            peer_kind = "flip flop";
        }
        fw::pause_microseconds(1500000);
        result.add(state, announced, in_table,
                   peer_watch->report_time(peer_kind, owner->ip, started));
        // The address to the taker alone from here on: the owner unplugged for good.
        current.lan->set_host_link(owner->name, false);
    }
    result.finish(state);
}

void BM_Takeover(benchmark::State &state) { takeovers(state, false); }
void BM_ReturningOwner(benchmark::State &state) { takeovers(state, true); }

void BM_FramesPerPass(benchmark::State &state) {
    const int hosts = static_cast<int>(state.range(0));
    if (!fwbench::require(state, current.ready(hosts), "the LAN or the detector")) return;
    // Past the first passes after start: the budget applies from the fourth on.
    for (int pass = 0; pass < 4; ++pass) detection_lan::scan();
    std::size_t requests = 0, broadcasts = 0;
    for (auto _ : state) {
        fwlan::frame_capture capture("br0");
        timed_scan scan;
        const auto start = fwbench::steady::now();
        scan.answered = detection_lan::scan();
        scan.seconds = seconds_since(start);
        const auto sent = fwlan::sent_arp_requests(capture.take());
        requests = sent.size();
        broadcasts = 0;
        for (const auto &frame : sent)
            if (fwlan::ethernet_destination(frame) == "ff:ff:ff:ff:ff:ff") ++broadcasts;
        state.SetIterationTime(scan.seconds);
    }
    state.counters["floor_ms"] = 0;
    state.counters["ratio"] = 0;
    state.SetLabel(std::to_string(requests) + " requests a pass, " + std::to_string(broadcasts) +
                   " of them broadcast, " + std::to_string(requests - broadcasts) +
                   " unicast (was 719, all broadcast)");
}

void BM_PassCpu(benchmark::State &state) {
    const int hosts = static_cast<int>(state.range(0));
    if (!fwbench::require(state, current.ready(hosts), "the LAN or the detector")) return;
    double ours = 0, peer = 0;
    for (auto _ : state) {
        const double before = detector_cpu_seconds();
        detection_lan::scan();
        const double used = detector_cpu_seconds() - before;
        ours += used;
        peer += arp_scan_cpu_seconds();
        state.SetIterationTime(used);
    }
    set_floor(state, ours, peer);
    state.SetLabel("CPU time of a requested pass; floor: arp-scan's CPU time for its run");
}

// Every host of the LAN says something by ARP once a second (a request for the router), from
// one host's port: 250 frames a second for `seconds`. Runs in a child in that host's namespace.
void chatter(const std::vector<fwlan::lan_host> &hosts, double seconds) {
    const pid_t child = fork();
    if (child != 0) {
        waitpid(child, nullptr, 0);
        return;
    }
    const int ns = open(("/var/run/netns/" + hosts.front().name).c_str(), O_RDONLY | O_CLOEXEC);
    if (ns < 0 || setns(ns, CLONE_NEWNET) != 0) _exit(1);
    const int fd = socket(AF_PACKET, SOCK_RAW, htons(0x0806));
    sockaddr_ll to{};
    to.sll_family = AF_PACKET;
    to.sll_ifindex = static_cast<int>(if_nametoindex("eth0"));
    to.sll_halen = 6;
    std::memset(to.sll_addr, 0xff, 6);
    const double end = realtime_seconds() + seconds;
    fw::pacer pacing(static_cast<long long>(1e6 / static_cast<double>(hosts.size())));
    for (std::size_t i = 0; realtime_seconds() < end; i = (i + 1) % hosts.size()) {
        unsigned char frame[60] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
        unsigned mac[6];
        std::sscanf(hosts[i].mac.c_str(), "%x:%x:%x:%x:%x:%x", &mac[0], &mac[1], &mac[2], &mac[3],
                    &mac[4], &mac[5]);
        for (int b = 0; b < 6; ++b) frame[6 + b] = frame[22 + b] = static_cast<unsigned char>(mac[b]);
        const unsigned char head[] = {0x08, 0x06, 0, 1, 0x08, 0, 6, 4, 0, 1};
        std::memcpy(frame + 12, head, sizeof head);
        in_addr sender{}, router{};
        inet_pton(AF_INET, hosts[i].ip.c_str(), &sender);
        inet_pton(AF_INET, "198.51.100.1", &router);
        std::memcpy(frame + 28, &sender, 4);
        std::memcpy(frame + 38, &router, 4);
        pacing.pause();
        pacing.event();
        sendto(fd, frame, sizeof frame, 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
    }
    _exit(0);
}

void BM_IdleCpu(benchmark::State &state) {
    const int hosts = static_cast<int>(state.range(0));
    if (!fwbench::require(state, current.ready(hosts), "the LAN or the detector")) return;
    const std::vector<fwlan::lan_host> all = fwlan::home_lan_hosts(
        hosts * 6 / 10, hosts / 5, hosts - hosts * 6 / 10 - hosts / 5);
    constexpr double seconds = 20;  // the CPU time comes in ticks of 10 ms
    double used = 0;
    for (auto _ : state) {
        const double before = detector_cpu_seconds();
        chatter(all, seconds);
        used += detector_cpu_seconds() - before;
        state.SetIterationTime(seconds);
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["floor_ms"] = 0.01 * seconds * 1e3;  // 1 % of a core
    state.counters["ratio"] = used / runs / (0.01 * seconds);
    char label[128];
    std::snprintf(label, sizeof label, "%.2f %% of a core with %d hosts each talking once a second",
                  100.0 * used / runs / seconds, hosts);
    state.SetLabel(label);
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
        if (hosts == 20) {
            add("BM_FramesPerPass", BM_FramesPerPass, hosts, 3);
            add("BM_PassCpu", BM_PassCpu, hosts, 5);
            add("BM_ChattyJoin", BM_ChattyJoin, hosts, 10);
            add("BM_Move", BM_Move, hosts, 5);
            add("BM_Takeover", BM_Takeover, hosts, 4);
            add("BM_ReturningOwner", BM_ReturningOwner, hosts, 4);
        }
    }
    for (int percent : {10, 30}) add("BM_FirstPassUnderLoss", BM_FirstPassUnderLoss, percent, 5);
    add("BM_StaysAttachedUnderLoss", BM_StaysAttachedUnderLoss, 30, 1);
    add("BM_RequestedScan", BM_RequestedScan, 250, 5);
    add("BM_VersusArpScan", BM_VersusArpScan, 250, 3);
    add("BM_PassCpu", BM_PassCpu, 250, 3);
    add("BM_IdleCpu", BM_IdleCpu, 250, 1);
    // 240 hosts and 10 that join: the LAN of 250.
    add("BM_ChattyJoin", BM_ChattyJoin, 240, 10);
    return true;
}();

}  // namespace

int main(int argc, char **argv) {
    int status = fwbench::run(argc, argv);
    stop_peer();
    current.stop();
    return status;
}
