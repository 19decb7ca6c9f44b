// SPDX-License-Identifier: MIT
// A home LAN of hosts for the detector's tests, the demo and the benchmark, on a virtual_lan in
// 198.51.100.0/24 (the router at .1): hosts that hold DHCP leases with host names, hosts that only
// the router's ARP cache knows, and silent hosts that nothing names until a probe reaches them.
#pragma once

#include <string>
#include <vector>

#include "virtual_lan.h"

namespace fwlan {

struct lan_host {
    enum class kind { leased, cached, silent };
    std::string name;      // its network namespace (at most 12 characters)
    std::string mac;       // "02:00:5e:10:00:01", lower case
    std::string ip;        // "198.51.100.10"
    std::string hostname;  // the lease's host name; empty for hosts without a lease
    kind known_as;
};

// `leased`, then `cached`, then `silent` hosts, at most 250 in all, on consecutive addresses.
std::vector<lan_host> home_lan_hosts(int leased, int cached, int silent);

// The hosts on the LAN, the ARP-cache entries of the cached ones, and the lease file of the
// leased ones at `lease_path` (directories made). False when a step failed (it says which on
// stderr).
bool populate(virtual_lan &lan, const std::vector<lan_host> &hosts, const std::string &lease_path);

}  // namespace fwlan
