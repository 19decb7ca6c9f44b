// SPDX-License-Identifier: MIT
// The output of the configuration-store tool d2, any bytes, for any key: a get hands back its
// first line, at most 511 characters, a match compares against that, and the key reaches the tool
// as exactly one argument.
//
// Input: key, the tool's output, the text to match, joined by NUL. The tool is a program that
// prints what it is given (fuzz/support/d2_echo.c), staged at /usr/lib/fwfuzz/d2_echo.
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "fwshared.h"
#include "support/fuzz_support.h"

namespace {

void install_tool() {
    fwfuzz::make_dirs("/tmp/fuzz");
    std::FILE *from = std::fopen("/usr/lib/fwfuzz/d2_echo", "rb");
    fwfuzz::check(from != nullptr, "no d2 stand-in staged at /usr/lib/fwfuzz/d2_echo");
    std::string program;
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, from)) > 0) program.append(buffer, n);
    std::fclose(from);
    fwfuzz::write_file("/usr/bin/d2", program);
    chmod("/usr/bin/d2", 0755);
}

std::string arguments() {
    std::FILE *file = std::fopen("/tmp/fuzz/d2_arguments", "r");
    std::string text;
    if (!file) return text;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
    std::fclose(file);
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    fwfuzz::begin_run();
    static const bool setup =
        (fwfuzz::check(std::freopen("/dev/null", "w", stdout) != nullptr, "freopen stdout"),
         install_tool(), true);
    (void)setup;
    std::vector<std::string> in = fwfuzz::fields(data, size, 3);
    const std::string &key = in[0], &expected = in[2];
    // The key is one argument of d2: one line here, so the check can tell it whole.
    if (key.find('\n') != std::string::npos) return 0;
    fwfuzz::write_file("/tmp/fuzz/d2_output", in[1]);
    std::remove("/tmp/fuzz/d2_arguments");

    char value[512];
    std::memset(value, 'V', sizeof value);
    int got = tolmD2Config_get(key.c_str(), value);
    if (key.empty()) {
        fwfuzz::check(got == 0 && value[0] == '\0', "a get without a key");
        return 0;
    }
    fwfuzz::check(got == 1, "get result");
    fwfuzz::check(arguments() == "3\nd2\n-s\n" + key + "\n", "the tool's arguments");
    std::string line = in[1].substr(0, 511);
    line = line.substr(0, line.find('\n'));
    fwfuzz::check(std::memcmp(value, line.data(), line.size()) == 0 && value[line.size()] == '\0',
                  "the value read");

    int matched = tolmD2Config_match(key.c_str(), expected.c_str());
    fwfuzz::check(matched == (std::strncmp(value, expected.c_str(), expected.size()) == 0 ? 1 : 0),
                  "match result");
    return 0;
}
