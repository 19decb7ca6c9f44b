// SPDX-License-Identifier: MIT
// Text that other programs and LAN clients supply, made valid UTF-8 for readers that insist on it
// (a browser's JSON.parse, Python's json module).
#pragma once

#include <cstddef>
#include <string_view>

namespace fw {

// Room that valid_utf8 needs for `bytes` bytes of text: every byte may become U+FFFD (3 bytes),
// plus the terminator.
constexpr std::size_t valid_utf8_size(std::size_t bytes) { return 3 * bytes + 1; }

// Writes `text` into `out` (`size` bytes, at least 1) as valid UTF-8, NUL-terminated: well-formed
// sequences pass unchanged, and each maximal piece of an ill-formed one (a stray continuation
// byte, a sequence cut short, an overlong form, a surrogate, a code point above U+10FFFF) becomes
// U+FFFD, as a browser's decoder reads it. Stops before a character that does not fit.
void valid_utf8(std::string_view text, char *out, std::size_t size);

}  // namespace fw
