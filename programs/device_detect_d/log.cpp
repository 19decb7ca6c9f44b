// SPDX-License-Identifier: MIT
#include "log.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string_view>

#include "common/dump.h"

namespace detector {
namespace {

constexpr const char *level_names[] = {"error", "warning", "info", "debug"};
log_level threshold = log_level::info;

}  // namespace

bool parse_log_level(const std::string &text, log_level &out) {
    for (int i = 0; i < 4; ++i)
        if (text == level_names[i]) {
            out = static_cast<log_level>(i);
            return true;
        }
    return false;
}

const char *log_level_name(log_level level) { return level_names[static_cast<int>(level)]; }

void set_log_level(log_level level) { threshold = level; }

bool logging(log_level level) { return level <= threshold; }

void log_line(log_level level, const char *format, ...) {
    if (!logging(level)) return;
    char text[1024];
    va_list arguments;
    va_start(arguments, format);
    int length = std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    if (length < 0) return;
    // Names come from the LAN (leases, answers): shown as the dumps show them, so that none can
    // start a line of its own or reach the terminal.
    fw::show_text(std::string_view(text, std::min<std::size_t>(static_cast<std::size_t>(length),
                                                               sizeof text - 1)),
                  text);
    // One write per line, so lines of several processes on one stream do not interleave.
    std::fprintf(stderr, "device_detect_d: %s: %s\n", log_level_name(level), text);
}

}  // namespace detector
