// SPDX-License-Identifier: MIT
// What the identity-family tests share: the layer stand-in's seeding, the debug switch and
// standard output as text.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <regex>
#include <string>
#include <string_view>
#include <unistd.h>
#include <utility>

#include "fwshared.h"
#include "nvram/nvram.h"
#include "store.h"

namespace diltest {

// Everything the process writes to standard output from construction until text().
class stdout_capture {
public:
    stdout_capture() : file_(std::tmpfile()) {
        std::fflush(stdout);
        saved_ = dup(STDOUT_FILENO);
        if (!file_ || saved_ < 0 || dup2(fileno(file_), STDOUT_FILENO) < 0) std::abort();
    }
    ~stdout_capture() { restore(); }
    stdout_capture(const stdout_capture &) = delete;
    stdout_capture &operator=(const stdout_capture &) = delete;

    // Ends the capture and gives what was written.
    std::string text() {
        restore();
        std::string content;
        std::rewind(file_);
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file_)) > 0;)
            content.append(buffer, n);
        return content;
    }

private:
    void restore() {
        if (saved_ < 0) return;
        std::fflush(stdout);
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
        saved_ = -1;
    }
    std::FILE *file_;
    int saved_ = -1;
};

inline void debug(bool on) { tolmNvramConfig_set("dil_debug", on ? "1" : "0"); }

// Adds a device to the layer from record-field names and values; its index.
inline int seed(std::initializer_list<std::pair<std::string_view, std::string_view>> fields,
                int index = -1) {
    int added = dil_store::add_device(dil_store::make_record(fields), index);
    if (added < 0) {
        std::fprintf(stderr, "seeding the identity layer failed\n");
        std::abort();
    }
    return added;
}

// Debug lines with their source line numbers replaced by N: "[f][123]x" reads "[f][N]x".
inline std::string without_line_numbers(const std::string &text) {
    static const std::regex line_number(R"(^\[([A-Za-z_]+)\]\[[0-9]+\])", std::regex::multiline);
    return std::regex_replace(text, line_number, "[$1][N]");
}

}  // namespace diltest
