// SPDX-License-Identifier: MIT
// What every fwctl command shares: exit codes, failure messages and their causes, argument
// parsing.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>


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

// A command's arguments, read as router tools read them: a word that begins with "--" is an
// option spelled out whole ("--name VALUE" or "--name=VALUE" for the options in `with_value`,
// bare "--name" for those in `flags`), "--" ends the options, and every other word (also one that
// begins with a single "-") is an argument. "--help" (with any value) is always a flag and ends
// the reading; so does the first mistake.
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

// Why a table could not be read, from the errno the library left: the start-up that has not
// run, a lock that was not given within its bound, a segment or lock of another user, a mode that
// lets this user not in.
std::string read_failure_cause();

// Whole numbers within [low, high] (programs/common's parser).
[[nodiscard]] bool parse_whole(const std::string &text, long low, long high, long &out);

}  // namespace fwctl
