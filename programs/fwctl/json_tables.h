// SPDX-License-Identifier: MIT
// JSON of the tables that the library exports no JSON for: {"table", "count", "entries": [...]},
// MAC addresses upper case with colons, IPv4 addresses dotted. The attached-device table has the
// library's own export instead.
#pragma once

#include <string>

#include "fwshared.h"

namespace fwctl {

std::string known_device_json(const char *table_name, const br_known_device_table &table);
std::string satellite_json(const br_known_satellite_table &table);
std::string history_json(const br_historical_device_table &table);
std::string module_arp_json(const br_arp_table &table);
std::string user_agent_json(const br_user_agent_table &table);

}  // namespace fwctl
