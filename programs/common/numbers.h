// SPDX-License-Identifier: MIT
// Whole numbers from text the programs are given (options, pid files, the scan marker).
#pragma once

namespace programs {

// `text` as a whole decimal number within [low, high]: all of it, no blank, no sign beyond one
// leading '-' or '+'. False for anything else (empty text, an overflow, a trailing byte).
[[nodiscard]] bool parse_whole(const char *text, long low, long high, long &out);

}  // namespace programs
