// A requested scan end to end: from shared_br_device_detect_do_lan_scan to the published table,
// with the detector (device_detect_d) on a virtual LAN of 20, 100 and 250 hosts, each a network
// namespace of its own (60 % with DHCP leases, 20 % in the router's ARP cache, 20 % silent), all
// attached before the first measured scan.
//
// The floor is the probing the scans must pace, as the same nanosleep pauses: a candidate pass
// asks every attached device once, 20 ms apart (N x 20 ms); a subnet pass (--subnet-every 1)
// asks the /24, 3 ms apart (253 x 3 ms), and nobody by name after it, since everyone has
// answered. The ratio is what the pass adds on top of its pacing: building the candidate table
// (the ARP-cache pipeline), the sources, publishing and feeding the other tables, and after a
// subnet scan the listening window (--listen-ms, 300 ms) waited out whole for devices nobody
// named. The time ends when the scan-done marker appears (polled every millisecond); the table
// is then checked to hold the N devices.
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <unistd.h>

#include "bench.h"
#include "common/heap.h"
#include "fwshared.h"
#include "home_lan.h"

namespace {

constexpr const char *lease_path = "/tmp/udhcpd.leases";
constexpr const char *pid_file = "/tmp/device_detect_d/pid";

void pause_ms(long total_ms, long step_ms) {
    for (long done = 0; done < total_ms; done += step_ms) {
        timespec pause{0, step_ms * 1000000L};
        while (nanosleep(&pause, &pause) != 0) {}
    }
}

bool daemon_running() { return std::system("pidof device_detect_d >/dev/null") == 0; }

template <typename Cond>
bool wait_until(double seconds, Cond cond, long poll_us = 10000) {
    for (double waited = 0; !cond(); waited += static_cast<double>(poll_us) / 1e6) {
        if (waited > seconds) return false;
        usleep(static_cast<useconds_t>(poll_us));
    }
    return true;
}

// One LAN and its detector at a time; a benchmark of another size or kind replaces both.
struct detection_lan {
    std::unique_ptr<fwtest::virtual_lan> lan;
    int hosts = 0;
    std::string options;

    void stop_daemon() {
        shared_br_device_detect_stop_userspace_daemon();
        wait_until(20, [] { return !daemon_running(); });
    }

    void stop() {
        if (!lan) return;
        stop_daemon();
        lan.reset();
    }

    // The LAN is made anew only for another number of hosts; the detector for other options.
    bool start(int count, const std::string &daemon_options) {
        if (lan && hosts == count && options == daemon_options) return true;
        if (lan && hosts == count) {
            stop_daemon();
        } else {
            stop();
            lan = std::make_unique<fwtest::virtual_lan>("198.51.100.1/24");
            const int leased = count * 6 / 10, cached = count / 5;
            if (!lan->ready() ||
                !fwtest::populate(*lan,
                                  fwtest::home_lan_hosts(leased, cached, count - leased - cached),
                                  lease_path))
                return false;
            hosts = count;
        }
        options = daemon_options;
        shared_br_device_detect_init();
        // --interval 0: no timer pass comes between the measured ones.
        std::string command =
            "device_detect_d --interval 0 " + daemon_options + " 2>/tmp/device_detect_d.log &";
        if (std::system(command.c_str()) != 0 ||
            !wait_until(10, [] { return access(pid_file, F_OK) == 0; }))
            return false;
        return scan() == count;  // the start pass and this one: everyone attached
    }

    // A request and its answer; the number of devices published.
    int scan() {
        shared_br_device_detect_do_lan_scan();
        if (!wait_until(
                60, [] { return shared_br_device_detect_is_scan_done() == 1; }, 1000))
            return -1;
        auto table = fw::zeroed_heap<br_device_info_table>();
        if (!table ||
            shared_br_device_detect_read_device_info_table_from_shared_momory(table.get()) != 0)
            return -1;
        return table->count;
    }
};

detection_lan current;

void BM_RequestedScan(benchmark::State &state, const char *options, long floor_ms_per_host,
                      long fixed_floor_ms, long pause_step_ms) {
    const int hosts = static_cast<int>(state.range(0));
    if (!fwbench::require(state, current.start(hosts, options),
                          "the LAN or the detector could not be set up"))
        return;
    int published = hosts;
    fwbench::against_floor(
        state, [&] { published = current.scan(); },
        [&] { pause_ms(fixed_floor_ms + floor_ms_per_host * hosts, pause_step_ms); });
    fwbench::require(state, published == hosts, "the table did not hold every host");
    state.counters["floor_ms"] = state.counters["floor_us"] / 1e3;
    state.counters.erase("floor_us");
    state.counters["hosts"] = hosts;
}

// Everyone asked by name, 20 ms apart.
void BM_CandidatePass(benchmark::State &state) { BM_RequestedScan(state, "", 20, 0, 20); }
// The subnet, 3 ms apart, 253 addresses besides the router's own.
void BM_SubnetPass(benchmark::State &state) {
    BM_RequestedScan(state, "--subnet-every 1", 0, 253 * 3, 3);
}

// In this order, so that each LAN is made once.
BENCHMARK(BM_CandidatePass)->Arg(20)->Iterations(8)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SubnetPass)->Arg(20)->Iterations(4)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CandidatePass)
    ->Arg(100)
    ->Iterations(4)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CandidatePass)
    ->Arg(250)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SubnetPass)->Arg(250)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
    int status = fwbench::run(argc, argv);
    current.stop();
    return status;
}
