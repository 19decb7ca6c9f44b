// SPDX-License-Identifier: MIT
#include "numbers.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

namespace programs {

bool parse_whole(const char *text, long low, long high, long &out) {
    // strtol skips leading blanks; a number given here has none.
    if (!text || !*text || std::isspace(static_cast<unsigned char>(*text))) return false;
    errno = 0;
    char *end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (errno || *end != '\0' || value < low || value > high) return false;
    out = value;
    return true;
}

}  // namespace programs
