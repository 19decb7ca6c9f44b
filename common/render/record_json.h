// SPDX-License-Identifier: MIT
// Each table's records as JSON objects, every text made valid UTF-8 (fw::valid_utf8) so that
// strict readers (a browser's JSON.parse, Python's json) take it whatever bytes a name holds.
// Two documents are built from them: the library's export of the attached devices (a member per
// device, named by its MAC) and fwctl's envelope of any table.
#pragma once

#include "common/json.h"
#include "fwshared.h"

namespace fw::render {

// The export's document of the attached devices: one member per valid record, named by its MAC
// as 12 upper-case hex digits, holding type, model, name, mac, ip, connection, connInterface,
// userAgent, connAP, linkspeed and rssi. Records without memory for their object are left out
// (and said on the debug line); null without memory for the document.
unique_json export_document(const br_device_info_table &table, const char *for_path);

// {"table": name, "count": N, ["join_flag": F,] "entries": [...]}: N the valid records, each
// entry one record's object. Null without memory.
unique_json envelope(const char *name, const br_device_info_table &table);
unique_json envelope(const char *name, const br_known_device_table &table);
unique_json envelope(const char *name, const br_known_satellite_table &table);
unique_json envelope(const char *name, const br_historical_device_table &table);
unique_json envelope(const char *name, const br_arp_table &table);
unique_json envelope(const char *name, const br_user_agent_table &table);

}  // namespace fw::render
