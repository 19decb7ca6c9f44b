// SPDX-License-Identifier: MIT
// One detection pass, from the candidates to the published table.
#pragma once

#include <functional>

#include "arp_listener.h"
#include "inventory.h"
#include "options.h"

namespace detector {

enum class pass_reason { start, request, timer };

struct pass_outcome {
    bool completed = false;  // false: a stop request cut it short; nothing was published
    bool published = false;
    int devices = 0;
};

// Runs pass `number`: probes, listens (with `listener`, kept from pass to pass), folds the answers
// into `devices` and publishes. Asks `stop_requested` between its steps.
pass_outcome run_pass(long number, pass_reason reason, const options &settings, inventory &devices,
                      arp_listener &listener, const std::function<bool()> &stop_requested);

}  // namespace detector
