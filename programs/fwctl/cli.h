// SPDX-License-Identifier: MIT
// What every fwctl command shares: exit codes, failure messages, argument parsing, and putting a
// dump the library writes to a file onto standard output.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/files.h"

namespace fwctl {

enum exit_code : int {
    exit_ok = 0,
    exit_failed = 1,  // the operation failed (table, module or daemon not there, file not written)
    exit_usage = 2,   // the command line was wrong
    exit_timed_out = 3,  // a scan that did not end within --wait
};

// "fwctl: <message>" on standard error; returns `code`.
int fail(int code, const char *format, ...) __attribute__((format(printf, 2, 3)));

struct command {
    const char *name;
    const char *summary;  // one line in the command list
    const char *help;     // the whole --help text
    int (*run)(const std::vector<std::string> &args);
};

const std::vector<command> &commands();
const command *find_command(const std::string &name);

// A command's arguments: positionals, "--name VALUE" / "--name=VALUE" for the options in
// `with_value`, bare "--name" for those in `flags`. "--help" is always a flag.
struct arguments {
    std::vector<std::string> positional;
    std::map<std::string, std::string> values;
    std::set<std::string> flags;
    std::string error;  // non-empty: what was wrong

    bool has(const std::string &flag) const { return flags.count(flag) != 0; }
    const std::string *value(const std::string &name) const;
};

[[nodiscard]] arguments parse_arguments(const std::vector<std::string> &args,
                                        const std::set<std::string> &with_value,
                                        const std::set<std::string> &flags);

// The usage failure of a command: the reason, and where its help is.
int usage_error(const command &which, const std::string &reason);

// Runs a command's argument checks: prints its help for --help (returns exit_ok), a usage error
// for wrong arguments or a positional count outside [min, max]. -1 when the command may go on.
int check_arguments(const char *name, const arguments &parsed, std::size_t min_positional,
                    std::size_t max_positional);

// A file under /tmp that the library writes (a dump, a JSON document) and that goes when done.
class scratch_file : public fw::temporary_file {
public:
    scratch_file() : temporary_file("/tmp/fwctl.XXXXXX") {}

    // Copies the file to standard output (and a newline when `end_line` and the text has none).
    [[nodiscard]] bool copy_to_stdout(bool end_line) const;
    // The file's whole text; false when it cannot be read.
    [[nodiscard]] bool read(std::string &text) const;
};

// Text whole numbers within [low, high].
[[nodiscard]] bool parse_whole(const std::string &text, long low, long high, long &out);

}  // namespace fwctl
