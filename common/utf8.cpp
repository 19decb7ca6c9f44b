// SPDX-License-Identifier: MIT
#include "common/utf8.h"

#include <cstring>

namespace fw {
namespace {

constexpr char replacement[] = "\xEF\xBF\xBD";  // U+FFFD

// For a lead byte: how many continuation bytes follow, and the range the first of them must be
// in (the later ones are 0x80..0xBF). 0 continuation bytes: not a lead byte of a sequence.
struct lead {
    int continuations;
    unsigned char low, high;
};

lead lead_of(unsigned char byte) {
    if (byte >= 0xC2 && byte <= 0xDF) return {1, 0x80, 0xBF};
    if (byte == 0xE0) return {2, 0xA0, 0xBF};  // no overlong three-byte forms
    if (byte == 0xED) return {2, 0x80, 0x9F};  // no surrogates
    if (byte >= 0xE1 && byte <= 0xEF) return {2, 0x80, 0xBF};
    if (byte == 0xF0) return {3, 0x90, 0xBF};  // no overlong four-byte forms
    if (byte >= 0xF1 && byte <= 0xF3) return {3, 0x80, 0xBF};
    if (byte == 0xF4) return {3, 0x80, 0x8F};  // nothing above U+10FFFF
    return {0, 0, 0};
}

// The end of the run of ASCII bytes that starts at `at`.
std::size_t ascii_run_end(std::string_view text, std::size_t at) {
    while (at < text.size() && static_cast<unsigned char>(text[at]) < 0x80) ++at;
    return at;
}

}  // namespace

void valid_utf8(std::string_view text, char *out, std::size_t size) {
    std::size_t used = 0, at = 0;
    while (at < text.size()) {
        // Most text is ASCII: a run of it is copied at once (and may be cut anywhere).
        if (std::size_t run = ascii_run_end(text, at) - at; run > 0) {
            std::size_t room = size - 1 - used;
            std::size_t length = run < room ? run : room;
            std::memcpy(out + used, text.data() + at, length);
            used += length;
            at += length;
            if (length < run) break;
            continue;
        }
        lead expected = lead_of(static_cast<unsigned char>(text[at]));
        std::size_t end = at + 1;
        int taken = 0;
        while (taken < expected.continuations && end < text.size()) {
            const unsigned char next = static_cast<unsigned char>(text[end]);
            const unsigned char low = taken == 0 ? expected.low : 0x80;
            const unsigned char high = taken == 0 ? expected.high : 0xBF;
            if (next < low || next > high) break;
            ++taken;
            ++end;
        }
        const bool well_formed = expected.continuations > 0 && taken == expected.continuations;
        const char *piece = well_formed ? text.data() + at : replacement;
        const std::size_t length = well_formed ? end - at : sizeof replacement - 1;
        if (used + length + 1 > size) break;
        std::memcpy(out + used, piece, length);
        used += length;
        at = end;
    }
    out[used] = '\0';
}

}  // namespace fw
