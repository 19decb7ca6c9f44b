// SPDX-License-Identifier: MIT
#include "cli.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "numbers.h"

namespace fwctl {

// Parses a command's words, checks them and reports failures in one form. parse_arguments prints
// nothing: it collects the words and keeps the first mistake as text, which check_arguments then
// turns into help, a usage error or permission to go on. Failures go through fail, which returns
// the code it was given so that a caller can report and return in one statement.
int fail(int code, const char *format, ...) {
    std::fputs("fwctl: ", stderr);
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
    std::fputc('\n', stderr);
    return code;
}

// The pointer leads into the list that commands() returns, so the caller does not free it; an
// unknown name gives null.
const command *find_command(const std::string &name) {
    for (const command &entry : commands())
        if (name == entry.name) return &entry;
    return nullptr;
}

const std::string *arguments::value(const std::string &name) const {
    auto found = values.find(name);
    return found == values.end() ? nullptr : &found->second;
}

namespace {

// The option a word names: "--name" or "--name=value" (then `value` is set). False for a word that
// is no option ("-x", "-", an argument) and for "--" itself.
bool split_option(const std::string &word, std::string &name, const std::string *&value,
                  std::string &value_text) {
    if (word.size() <= 2 || word.compare(0, 2, "--") != 0) return false;
    const std::size_t equals = word.find('=');
    // For "--timeout=5" the equals sign is at index 9, so the name is the 7 characters from index
    // 2, "timeout", and the value is "5".
    name = word.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
    value = nullptr;
    if (equals != std::string::npos) {
        value_text = word.substr(equals + 1);
        // Points at the caller's string, which must outlive the pointer. "--name=" gives a pointer
        // to an empty text, which differs from the null of a bare "--name".
        value = &value_text;
    }
    return true;
}

}  // namespace

arguments parse_arguments(const std::vector<std::string> &args,
                          const std::set<std::string> &with_value,
                          const std::set<std::string> &flags) {
    arguments parsed;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string &word = args[i];
        if (word == "--") {
            parsed.positional.insert(parsed.positional.end(), args.begin() + static_cast<long>(i) + 1,
                                     args.end());
            break;
        }
        std::string name, value_text;
        const std::string *value = nullptr;
        if (!split_option(word, name, value, value_text)) {
            parsed.positional.push_back(word);
            continue;
        }
        if (name == "help") {
            parsed.flags.insert(name);
            break;
        }
        if (flags.count(name)) {
            if (value) {
                parsed.error = "--" + name + " takes no value";
                break;
            }
            parsed.flags.insert(name);
        } else if (with_value.count(name)) {
            if (!value && i + 1 == args.size()) {
                parsed.error = "--" + name + " needs a value";
                break;
            }
            // The next word is taken whatever it looks like: in "--timeout --help" the value is
            // "--help" and no help is shown. When an option is repeated, the last value stays.
            parsed.values[name] = value ? *value : args[++i];
        } else {
            parsed.error = "unknown option " + word;
            break;
        }
    }
    return parsed;
}

int usage_error(const command &which, const std::string &reason) {
    return fail(exit_usage, "%s: %s (see: fwctl %s --help)", which.name, reason.c_str(),
                which.name);
}

int check_arguments(const char *name, const arguments &parsed, std::size_t min_positional,
                    std::size_t max_positional) {
    // The name must be one that commands() holds, since the result is used without a null check.
    const command &which = *find_command(name);
    if (parsed.has("help")) {
        std::fputs(which.help, stdout);
        return exit_ok;
    }
    if (!parsed.error.empty()) return usage_error(which, parsed.error);
    if (parsed.positional.size() < min_positional) return usage_error(which, "missing arguments");
    // The index max_positional is the first word too many: with a maximum of 1 and the words "a
    // b", the message names "b".
    if (parsed.positional.size() > max_positional)
        return usage_error(which,
                           "unexpected argument '" + parsed.positional[max_positional] + "'");
    // No exit code is negative, so callers can test for >= 0 to know that they must return.
    return -1;
}

// Call this straight after the failed read, before another library call can change errno.
std::string read_failure_cause() {
    switch (errno) {
    case ENOENT:
        return "detection start-up has not run (fwctl start)";
    case EAGAIN:
    case ETIMEDOUT:
        return "its lock was not given within the lock's time-out (a process holds it)";
    case EPERM:
        return "its segment or lock belongs to another user: refused";
    case EACCES:
        return "permission denied (the segment's mode keeps this user out)";
    default:
        return std::strerror(errno);
    }
}

bool parse_whole(const std::string &text, long low, long high, long &out) {
    return programs::parse_whole(text.c_str(), low, high, out);
}

}  // namespace fwctl
