// SPDX-License-Identifier: MIT
// fwctl: the detection tables and the detection daemon from a shell, over the library's public
// interface.
#include <cstdio>
#include <string>
#include <vector>

#include "cli.h"
#include "firmware_nvram.h"

namespace fwctl {

// Takes the first argument as a command name, looks it up in the list of commands and hands the
// remaining arguments to that command's run, whose return value becomes the exit status. Help, an
// empty command line and unknown names are dealt with here. A new command needs its declaration
// here and its entry in the list below.
extern const command show_command, scan_command, export_command, known_command, start_command,
    stop_command, watch_command;

const std::vector<command> &commands() {
    // Built on the first call, which main reaches after static initialisation. A global vector
    // could copy known_command before its own source file has filled in the help text.
    static const std::vector<command> all = {show_command,  scan_command,  export_command,
                                             known_command, start_command, stop_command,
                                             watch_command};
    return all;
}

namespace {

void print_overview(FILE *out) {
    std::fputs(
        "usage: fwctl COMMAND [ARGUMENT]...\n"
        "The router's LAN inventory: its tables, scans and the detection daemon.\n\n",
        out);
    for (const command &entry : commands())
        std::fprintf(out, "  %-8s %s\n", entry.name, entry.summary);
    std::fputs(
        "\n"
        "fwctl COMMAND --help (or fwctl help COMMAND) tells more about each.\n"
        "Exit status: 0 done, 1 failed, 2 wrong arguments, 3 timed out (scan --wait).\n",
        out);
}

}  // namespace
}  // namespace fwctl

int main(int argc, char **argv) {
    using namespace fwctl;
    programs::install_debug_gate();
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        print_overview(stderr);
        return exit_usage;
    }
    const std::string name = args[0];
    args.erase(args.begin());
    if (name == "--help" || name == "-h" || name == "help") {
        // Help that was asked for goes to standard output with exit_ok, while a command line with
        // no arguments gets the same text on standard error with exit_usage.
        if (args.empty()) {
            print_overview(stdout);
            return exit_ok;
        }
        const command *which = find_command(args[0]);
        if (!which)
            return fail(exit_usage, "no command named '%s' (see: fwctl --help)", args[0].c_str());
        std::fputs(which->help, stdout);
        return exit_ok;
    }
    const command *which = find_command(name);
    if (!which) return fail(exit_usage, "no command named '%s' (see: fwctl --help)", name.c_str());
    return which->run(args);
}
