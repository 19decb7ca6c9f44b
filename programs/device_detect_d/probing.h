// SPDX-License-Identifier: MIT
// The probing of one pass: every address of the sweep asked the cheapest way, the silent ones
// again with back-off, until each has answered or waited out its last try.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "arp_listener.h"
#include "lan_interface.h"
#include "options.h"
#include "probe_schedule.h"

namespace detector {

struct probing_report {
    std::vector<arp_answer> answers;
    sweep_method method = sweep_method::own;
    std::size_t addresses = 0;  // in the sweep
    std::size_t requests = 0;   // sent in all, by the detector and the library's scans
    std::size_t retries = 0;    // of those, tries after the first
    std::size_t unicast = 0;    // of those, to a device's MAC alone
    std::size_t answered = 0;   // addresses of the sweep that answered
};

const char *sweep_method_name(sweep_method method);

// Asks the addresses of `order` (sweep_order's, with their tries) on the LAN through `listener`
// (listening on it). False when `stop_requested` cut it short.
bool probe_sweep(const options &settings, const lan_interface &lan,
                 const std::vector<probe_target> &order, arp_listener &listener,
                 const std::function<bool()> &stop_requested, probing_report &report);

}  // namespace detector
