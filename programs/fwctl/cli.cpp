// SPDX-License-Identifier: MIT
#include "cli.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <getopt.h>

namespace fwctl {

int fail(int code, const char *format, ...) {
    std::fputs("fwctl: ", stderr);
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
    std::fputc('\n', stderr);
    return code;
}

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

// getopt_long's view of a command's arguments. fwctl has no short options: a word that starts
// with a single "-" (a negative number, a name) is an argument, so getopt_long is shown it without
// that "-" and the word is given back whole.
class option_scan {
public:
    option_scan(const std::vector<std::string> &args, const std::set<std::string> &with_value,
                const std::set<std::string> &flags)
        : args_(args) {
        argv_.push_back(const_cast<char *>("fwctl"));
        for (const std::string &arg : args) {
            bool single_dash = arg.size() > 1 && arg[0] == '-' && arg[1] != '-';
            argv_.push_back(const_cast<char *>(arg.c_str()) + (single_dash ? 1 : 0));
        }
        argv_.push_back(nullptr);
        add(names_, "help", no_argument);
        for (const std::string &name : flags) add(names_, name.c_str(), no_argument);
        for (const std::string &name : with_value) add(names_, name.c_str(), required_argument);
        names_.push_back({nullptr, 0, nullptr, 0});
    }

    // getopt_long's next answer, and the argument it read it from (its text as given).
    int next(const std::string *&word) {
        int at = optind == 0 ? 1 : optind;
        int code = getopt_long(static_cast<int>(args_.size()) + 1, argv_.data(),
                               "-:", names_.data(), nullptr);
        static const std::string none;
        word = at <= static_cast<int>(args_.size()) ? &args_[at - 1] : &none;
        return code;
    }

    // The argument that optarg points into, as given (optarg may skip a "-" or an "--name=").
    std::string value() const {
        for (std::size_t i = 0; i < args_.size(); ++i)
            if (optarg == argv_[i + 1]) return args_[i];
        return optarg;
    }

    // The option of a code from next(), or null for the codes of getopt_long itself.
    const char *name(int code) const {
        return code >= first_code && code - first_code < static_cast<int>(names_.size()) - 1
                   ? names_[code - first_code].name
                   : nullptr;
    }
    bool takes_value(int code) const {
        return names_[code - first_code].has_arg == required_argument;
    }

    // The arguments after "--", where getopt_long stopped.
    void rest(std::vector<std::string> &positional) const {
        for (std::size_t i = static_cast<std::size_t>(optind); i <= args_.size(); ++i)
            positional.push_back(args_[i - 1]);
    }

private:
    static constexpr int first_code = 256;  // past every character getopt_long answers with

    static void add(std::vector<option> &names, const char *name, int has_arg) {
        names.push_back({name, has_arg, nullptr, first_code + static_cast<int>(names.size())});
    }

    const std::vector<std::string> &args_;
    std::vector<char *> argv_;
    std::vector<option> names_;
};

// The option's name as the argument spells it: getopt_long also takes a prefix of a name, fwctl
// only whole names.
std::string spelled_name(const std::string &word) {
    std::size_t equals = word.find('=');
    return word.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
}

}  // namespace

arguments parse_arguments(const std::vector<std::string> &args,
                          const std::set<std::string> &with_value,
                          const std::set<std::string> &flags) {
    arguments parsed;
    option_scan scan(args, with_value, flags);
    optind = 0;  // a fresh scan
    opterr = 0;  // the messages are fwctl's own
    const std::string *word = nullptr;
    for (int code; (code = scan.next(word)) != -1;) {
        if (code == 1) {
            parsed.positional.push_back(scan.value());
            continue;
        }
        const char *name = scan.name(code == '?' || code == ':' ? optopt : code);
        if (!name || spelled_name(*word) != name) {
            parsed.error = "unknown option " + *word;
        } else if (code == '?') {  // a flag given a value
            parsed.flags.insert(name);
            parsed.error = "--" + std::string(name) + " takes no value";
        } else if (code == ':') {
            parsed.error = "--" + std::string(name) + " needs a value";
        } else if (scan.takes_value(code)) {
            parsed.values[name] = scan.value();
        } else {
            parsed.flags.insert(name);
        }
        if (!parsed.error.empty()) return parsed;
    }
    scan.rest(parsed.positional);
    return parsed;
}

int usage_error(const command &which, const std::string &reason) {
    return fail(exit_usage, "%s: %s (see: fwctl %s --help)", which.name, reason.c_str(),
                which.name);
}

int check_arguments(const char *name, const arguments &parsed, std::size_t min_positional,
                    std::size_t max_positional) {
    const command &which = *find_command(name);
    if (parsed.has("help")) {
        std::fputs(which.help, stdout);
        return exit_ok;
    }
    if (!parsed.error.empty()) return usage_error(which, parsed.error);
    if (parsed.positional.size() < min_positional) return usage_error(which, "missing arguments");
    if (parsed.positional.size() > max_positional)
        return usage_error(which,
                           "unexpected argument '" + parsed.positional[max_positional] + "'");
    return -1;
}

bool scratch_file::copy_to_stdout(bool end_line) const {
    fw::unique_file file(std::fopen(path(), "rb"));
    if (!file) return false;
    char buffer[8192];
    std::size_t n, total = 0;
    char last = '\n';
    while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
        std::fwrite(buffer, 1, n, stdout);
        total += n;
        last = buffer[n - 1];
    }
    if (end_line && total && last != '\n') std::fputc('\n', stdout);
    return std::fflush(stdout) == 0;
}

bool scratch_file::read(std::string &text) const {
    fw::unique_file file(std::fopen(path(), "rb"));
    if (!file) return false;
    char buffer[8192];
    std::size_t n;
    text.clear();
    while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) text.append(buffer, n);
    return !std::ferror(file.get());
}

bool parse_whole(const std::string &text, long low, long high, long &out) {
    if (text.empty()) return false;
    errno = 0;
    char *end = nullptr;
    long value = std::strtol(text.c_str(), &end, 10);
    if (errno || *end != '\0' || value < low || value > high) return false;
    out = value;
    return true;
}

}  // namespace fwctl
