// SPDX-License-Identifier: MIT
// The security agent's version files (the firmware's copy and the installed one), any bytes: the
// version reads give 5 or -1, the comparison gives 1 or 0, and the only command the version
// store runs is "nvram set bd_version=<major>.<minor>.<patch>" within the firmware's 31 characters.
//
// Input: firmware copy's file, installed copy's file, joined by NUL.
#include <cstdio>
#include <cstring>
#include <string>

#include "fwshared.h"
#include "support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    fwfuzz::begin_run();
    static const bool setup =
        (fwfuzz::check(std::freopen("/dev/null", "w", stdout) != nullptr, "freopen stdout"),
         fwfuzz::make_dirs("/opt/bit"), fwfuzz::make_dirs("/opt/bitdefender"), true);
    (void)setup;
    std::vector<std::string> in = fwfuzz::fields(data, size, 2);
    fwfuzz::write_file("/opt/bit/bd_version", in[0]);
    fwfuzz::write_file("/opt/bitdefender/bitdefender-release", in[1]);
    fwfuzz::set_command_answer([](const std::string &) { return 0; });

    for (int source : {0, 1}) {
        bd_agent_version version{};
        int result = get_bd_version(&version, source);
        fwfuzz::check(result == 5 || result == -1, "version result");
        if (result == 5)
            fwfuzz::check((source ? in[1] : in[0]).find("VERSION=") != std::string::npos,
                          "a version from nowhere");
    }
    int newer = bd_newer_in_firmware();
    fwfuzz::check(newer == 0 || newer == 1, "comparison result");
    set_bd_version();
    for (const std::string &command : fwfuzz::commands_run()) {
        int major, minor, patch, end = 0;
        fwfuzz::check(command.size() <= 31 &&
                          std::sscanf(command.c_str(), "nvram set bd_version=%d.%d.%d%n", &major,
                                      &minor, &patch, &end) == 3 &&
                          end == static_cast<int>(command.size()),
                      "command", command.c_str());
    }
    fwfuzz::set_command_answer(nullptr);
    return 0;
}
