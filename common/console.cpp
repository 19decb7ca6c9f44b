// SPDX-License-Identifier: MIT
#include "common/console.h"

#include <cerrno>
#include <cstdarg>

#include "common/dump.h"

namespace fw {

// Opens the console for one line at a time, picks the target of a dump and masks control
// characters in text.
void console_line(const char *format, ...) {
    const int error = errno;
    {
        unique_file console(std::fopen(console_path, "w"));
        if (console) {
            va_list args;
            va_start(args, format);
            std::vfprintf(console.get(), format, args);
            va_end(args);
        }
    }
    // Restored after the inner block has closed the console, so a failing close cannot change
    // errno either.
    errno = error;
}

dump_file::dump_file(const char *path) : file_(std::fopen(path ? path : console_path, "w")) {}

void show_text(std::string_view text, char *out) {
    for (char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        *out++ = byte < 0x20 || byte == 0x7f ? '?' : c;
    }
    *out = '\0';
}

}  // namespace fw
