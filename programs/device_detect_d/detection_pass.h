// One detection pass, from the candidates to the published table.
#pragma once

#include <functional>

#include "arp_listener.h"
#include "inventory.h"
#include "options.h"
#include "probe_schedule.h"

namespace detector {

enum class pass_reason { start, request, timer };

// What the detector keeps from pass to pass.
struct detector_state {
    explicit detector_state(const options &settings)
        : devices(settings.missed_passes), quiet(settings.missed_passes) {}

    inventory devices;
    arp_listener listener;  // closing a packet socket waits for the kernel to retire it
    quiet_addresses quiet;
};

struct pass_outcome {
    bool completed = false;  // false: a stop request cut it short; nothing was published
    bool published = false;
    int devices = 0;
};

// Runs pass `number`: probes, listens, folds the answers into the state's devices and publishes.
// Asks `stop_requested` between its steps.
pass_outcome run_pass(long number, pass_reason reason, const options &settings,
                      detector_state &state, const std::function<bool()> &stop_requested);

}  // namespace detector
