// SPDX-License-Identifier: MIT
// One detection pass, from the candidates to the published table.
#pragma once

#include <functional>

#include "arp_listener.h"
#include "change_feed.h"
#include "inventory.h"
#include "options.h"
#include "probe_schedule.h"
#include "records.h"

namespace detector {

enum class pass_reason { start, request, timer };

// What the detector keeps from pass to pass.
struct detector_state {
    explicit detector_state(const options &settings)
        : devices(settings.missed_passes), quiet(settings.missed_passes) {}

    inventory devices;
    arp_listener listener;  // closing a packet socket waits for the kernel to retire it
    quiet_addresses quiet;
    change_feed feed;
};

struct pass_outcome {
    bool completed = false;  // false: a stop request cut it short; nothing was published
    bool published = false;
    int devices = 0;
};

// The warning line of an address conflict, the same from a pass and between passes, and its
// change for the readers of `feed`.
void log_conflict(const address_conflict &conflict, change_feed &feed);

struct publication {
    bool built = false;  // false: no memory for the table; nothing was published
    bool published = false;
    int devices = 0;
};

// Publishes the attached-device table of `devices` and feeds the auto-detected and historical
// tables, as every pass ends and as a change between passes does; `built` sees the table first.
// `what` ("pass 3") starts its error lines.
publication publish(const std::vector<attached_device> &devices, device_sources &sources,
                    const options &settings, const char *what,
                    const std::function<void(const br_device_info_table &)> &built = {});

// Runs pass `number`: probes, listens, folds the answers into the state's devices and publishes.
// Asks `stop_requested` between its steps.
pass_outcome run_pass(long number, pass_reason reason, const options &settings,
                      detector_state &state, const std::function<bool()> &stop_requested);

}  // namespace detector
