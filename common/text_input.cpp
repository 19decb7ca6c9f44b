// SPDX-License-Identifier: MIT
#include "common/text_input.h"

#include <cctype>
#include <climits>
#include <cstring>

namespace fw {

// Reads bounded line heads from a stream and parses integers out of text. The two functions share
// no state, and both report failure by returning false.
bool read_line_head(std::FILE *stream, char *buffer, int size, bool *cut) {
    if (cut) *cut = false;
    if (!std::fgets(buffer, size, stream)) return false;
    std::size_t length = std::strlen(buffer);
    if (length > 0 && buffer[length - 1] == '\n') return true;
    if (cut) *cut = !std::feof(stream);
    int c;
    while ((c = std::fgetc(stream)) != EOF && c != '\n') {}
    return true;
}

bool parse_int32(const char *&text, std::int32_t &out) {
    const char *p = text;
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
    std::int64_t magnitude = 0;
    // The negative side reaches one further: -2147483648 is accepted, 2147483648 is refused.
    // Widening comes before the negation, which would overflow in 32 bits.
    const std::int64_t limit = negative ? -static_cast<std::int64_t>(INT32_MIN) : INT32_MAX;
    for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) {
        magnitude = magnitude * 10 + (*p - '0');
        // Checking after each digit keeps magnitude far below the int64 limit, however long the
        // digit run.
        if (magnitude > limit) return false;
    }
    out = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
    // text and out change only on success.
    text = p;
    return true;
}

}  // namespace fw
