// SPDX-License-Identifier: MIT
// The detector's log: one line per event on standard error, with its level.
#pragma once

#include <string>

namespace detector {

enum class log_level { error, warning, info, debug };

bool parse_log_level(const std::string &text, log_level &out);
const char *log_level_name(log_level level);

// Lines below this level are dropped.
void set_log_level(log_level level);
bool logging(log_level level);

// "device_detect_d: LEVEL: text", control characters in the text shown as '?'.
void log_line(log_level level, const char *format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace detector
