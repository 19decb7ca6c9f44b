// The subnet scan of a /24 against its pacing floor: 254 requests, each followed by a 3 ms pause.
// The floor is measured in the same run with the same kind of pause, so the ratio shows what the
// scan adds on top of its pauses on this machine. Goal: at most 1.05.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "fwshared.h"
#include "virtual_lan.h"

namespace {

constexpr int requests_per_slash24 = 254;
constexpr long pause_ns = 3000000;

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void pacing_floor() {
    for (int i = 0; i < requests_per_slash24; ++i) {
        timespec pause{0, pause_ns};
        while (nanosleep(&pause, &pause) != 0) {
        }
    }
}

void BM_SubnetScanSlash24AgainstPacingFloor(benchmark::State &state) {
    double floor_total = 0, scan_total = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        pacing_floor();
        floor_total += seconds_since(start);
        start = std::chrono::steady_clock::now();
        if (shared_br_device_detect_trigger_lan_arping_scan("br0") != 0) {
            state.SkipWithError("the scan could not prepare br0");
            return;
        }
        double scan = seconds_since(start);
        scan_total += scan;
        state.SetIterationTime(scan);
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["floor_ms"] = floor_total / runs * 1e3;
    state.counters["scan_ms"] = scan_total / runs * 1e3;
    state.counters["ratio"] = scan_total / floor_total;
    state.counters["nominal_ratio"] = scan_total / runs / (requests_per_slash24 * pause_ns / 1e9);
}

BENCHMARK(BM_SubnetScanSlash24AgainstPacingFloor)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

// What every scan pays once, whatever it asks: on a /32 there is nothing to ask, so this is the
// socket, the interface queries and the close (which waits for the kernel to retire the
// socket's receive hook).
void BM_SubnetScanFixedCost(benchmark::State &state) {
    for (auto _ : state)
        if (shared_br_device_detect_trigger_lan_arping_scan("lan32") != 0) {
            state.SkipWithError("the scan could not prepare lan32");
            return;
        }
}

BENCHMARK(BM_SubnetScanFixedCost)->Iterations(50)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
    const char *inside = std::getenv("FWSANDBOX");
    if (!inside || std::strcmp(inside, "1") != 0) {
        std::fprintf(stderr, "%s: run me through fwsandbox (./dev bench does)\n", argv[0]);
        return 2;
    }
    // The router's LAN: a /24 on br0 with one host on it (the bridge needs a port for a carrier).
    fwtest::virtual_lan lan("198.51.100.1/24");
    if (!lan.add_host("h11", "02:00:00:00:00:11", "198.51.100.11/24")) return 1;
    fwtest::virtual_lan single("203.0.113.5/32", "02:00:5e:00:02:01", "lan32");
    if (!single.ready()) return 1;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
