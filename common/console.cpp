// SPDX-License-Identifier: MIT
#include "common/console.h"

#include <cstdarg>

#include "common/dump.h"

namespace fw {

void console_line(const char *format, ...) {
    unique_file console(std::fopen(console_path, "w"));
    if (!console) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(console.get(), format, args);
    va_end(args);
}

dump_file::dump_file(const char *path) : file_(std::fopen(path ? path : console_path, "w")) {}

void dump_file::separator() {
    std::fputs("===================================================================\n",
               file_.get());
}

void dump_file::print(const char *format, ...) {
    va_list args;
    va_start(args, format);
    std::vfprintf(file_.get(), format, args);
    va_end(args);
}

void show_text(std::string_view text, char *out) {
    for (char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        *out++ = byte < 0x20 || byte == 0x7f ? '?' : c;
    }
    *out = '\0';
}

}  // namespace fw
