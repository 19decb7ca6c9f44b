// SPDX-License-Identifier: MIT
#include "common/debug_line.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <sys/wait.h>

#include "common/console.h"
#include "common/dump.h"

namespace fw {
namespace {

constexpr std::size_t text_size = 320;

debug_gate installed_gate = nullptr;

bool debug_enabled() { return installed_gate && installed_gate(); }

// One console line: the step, the formatted text and, with `with_cause`, errno's text.
__attribute__((format(printf, 3, 0))) void report(const char *step, bool with_cause,
                                                  const char *format, va_list args) {
    const int error = errno;
    if (debug_enabled()) {
        char what[text_size];
        std::vsnprintf(what, sizeof what, format, args);
        show_text(what, what);  // in place: each byte is read before it is written
        if (with_cause)
            console_line("fwshared debug: %s: %s: %s\n", step, what, std::strerror(error));
        else
            console_line("fwshared debug: %s: %s\n", step, what);
    }
    errno = error;
}

}  // namespace

void install_debug_gate(debug_gate gate) { installed_gate = gate; }

void debug_errno(const char *step, const char *format, ...) {
    va_list args;
    va_start(args, format);
    report(step, true, format, args);
    va_end(args);
}

void debug_line(const char *step, const char *format, ...) {
    va_list args;
    va_start(args, format);
    report(step, false, format, args);
    va_end(args);
}

void debug_wait_status(const char *step, const char *what, int status) {
    // -1: no status was had; the call that failed to get one says so itself.
    if (status == -1 || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) return;
    if (WIFSIGNALED(status))
        debug_line(step, "%s: killed by signal %d", what, WTERMSIG(status));
    else
        debug_line(step, "%s: exit status %d", what, WEXITSTATUS(status));
}

}  // namespace fw
