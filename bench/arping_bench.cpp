// SPDX-License-Identifier: MIT
// The subnet scan of a /24 against its pacing floor, on a LAN of the sandbox's own.
//
// The scan asks 254 addresses, each request followed by a 3 ms pause. The floor is those 254
// pauses alone, kept by deadline as the scan keeps them (so it is the nominal 254 x 3 ms and one
// wake-up), and the ratio is what the scan adds on top of the pacing it must keep: the socket,
// the interface queries, 254 frames and the close. Goal: at most 1.02.
// The second benchmark is the part every scan pays once, whatever it asks: a /32 leaves nothing
// to ask, so it is the socket, the queries and the close (which waits for the kernel to retire
// the socket's receive hook).
#include "bench.h"
#include "common/pause.h"
#include "fwshared.h"
#include "virtual_lan.h"

namespace {

constexpr int requests_per_slash24 = 254;
constexpr long long pause_us = 3000;

// The router's LAN: a /24 on br0 with one host (a bridge needs a port for a carrier), and a /32
// on lan32.
bool set_up() {
    static fwlan::virtual_lan lan("198.51.100.1/24");
    static fwlan::virtual_lan single("203.0.113.5/32", "02:00:5e:00:02:01", "lan32");
    return lan.add_host("h11", "02:00:00:00:00:11", "198.51.100.11/24") && single.ready();
}

void pacing_floor() {
    fw::pacer pacing(pause_us);
    for (int i = 0; i < requests_per_slash24; ++i) {
        pacing.event();
        pacing.pause();
    }
}

void BM_SubnetScanSlash24(benchmark::State &state) {
    if (!fwbench::require(state, shared_br_device_detect_trigger_lan_arping_scan("br0") == 0,
                          "the scan could not prepare br0"))
        return;
    fwbench::against_floor(
        state, [] { shared_br_device_detect_trigger_lan_arping_scan("br0"); }, pacing_floor);
}

BENCHMARK(BM_SubnetScanSlash24)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

void BM_SubnetScanFixedCost(benchmark::State &state) {
    for (auto _ : state)
        if (!fwbench::require(state, shared_br_device_detect_trigger_lan_arping_scan("lan32") == 0,
                              "the scan could not prepare lan32"))
            return;
}

BENCHMARK(BM_SubnetScanFixedCost)->Iterations(50)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) { return fwbench::run(argc, argv, set_up); }
