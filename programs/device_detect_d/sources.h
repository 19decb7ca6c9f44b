// SPDX-License-Identifier: MIT
// What a pass reads and writes through the library: the candidate table, the leases, the
// known-device tables, the module's tables and the historical table.
#pragma once

#include <string>
#include <vector>

#include "candidates.h"
#include "fwshared.h"
#include "inventory.h"
#include "records.h"

namespace detector {

// The library's candidate table for the interface and lease file, as candidates.
std::vector<candidate> library_candidates(const std::string &interface,
                                          const std::string &lease_file);

// Everything but the answers. A source that cannot be read (no module, no segment, no lease
// file) is left empty: the pass goes on without it.
device_sources read_sources(const std::string &lease_file);

// Sends one ARP request to each candidate through the library's candidate scan (20 ms apart).
// False when the library could not prepare the interface.
bool probe(const std::vector<candidate> &candidates, const std::string &interface);

// The attached devices' detected names into the auto-detected known-device table, where it does
// not hold them yet. The table is read again first: what other programs set in it during the
// pass (a type, a model) is kept.
void feed_auto_detected(const std::vector<attached_device> &devices, device_sources &sources);

// The module's ARP table (the library's own update), then the attached devices with their
// addresses, into the historical table; QoS values stay as other programs left them. False when
// the segment cannot be attached.
bool feed_history(const std::vector<attached_device> &devices);

}  // namespace detector
