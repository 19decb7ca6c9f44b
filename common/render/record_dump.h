// SPDX-License-Identifier: MIT
// Each table's console dump: the frame (separator, "<label>: <count>", a line per valid record,
// separator) and each record's line, texts through fw::shown. The library's exported dumps and
// fwctl both print through here, so a dump has one format wherever it is shown.
#pragma once

#include <cstdio>

#include "fwshared.h"

namespace fw::render {

// Whether a line shows the QoS columns; asked anew for every record, as the firmware asks NVRAM.
using question = bool (*)();

// What ends an attached record's line after a tab ("address conflict"), or null for nothing.
using attached_note = const char *(*)(const br_device_info &);

void dump(FILE *out, const br_device_info_table &table, question qos_columns,
          attached_note note = nullptr);
void dump(FILE *out, const br_known_device_table &table, question qos_columns);
void dump(FILE *out, const br_known_satellite_table &table);
void dump(FILE *out, const br_historical_device_table &table);
void dump(FILE *out, const br_arp_table &table);
void dump(FILE *out, const br_user_agent_table &table);
void dump(FILE *out, const br_arping_candidate_table &table);

}  // namespace fw::render
