#include "common/console.h"

#include <cstdarg>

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

}  // namespace fw
