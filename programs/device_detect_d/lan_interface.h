// SPDX-License-Identifier: MIT
// The router's LAN interface as the detector sees it at the start of a pass.
#pragma once

#include <string>

#include "device.h"

namespace detector {

struct lan_interface {
    int index = 0;
    lan_subnet subnet;
};

// Its index, MAC address, IPv4 address and netmask; false with the reason in `error` when the
// interface is missing, has no address or cannot be asked.
[[nodiscard]] bool query_lan_interface(const std::string &name, lan_interface &out,
                                       std::string &error);

}  // namespace detector
