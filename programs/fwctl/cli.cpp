#include "cli.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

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

arguments parse_arguments(const std::vector<std::string> &args,
                          const std::set<std::string> &with_value,
                          const std::set<std::string> &flags) {
    arguments parsed;
    bool options_end = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string &arg = args[i];
        if (options_end || arg.size() < 3 || arg.compare(0, 2, "--") != 0) {
            if (arg == "--") {
                options_end = true;
                continue;
            }
            parsed.positional.push_back(arg);
            continue;
        }
        std::size_t equals = arg.find('=');
        std::string name =
            arg.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
        if (name == "help" || flags.count(name)) {
            if (equals != std::string::npos) parsed.error = "--" + name + " takes no value";
            parsed.flags.insert(name);
        } else if (with_value.count(name)) {
            if (equals != std::string::npos) {
                parsed.values[name] = arg.substr(equals + 1);
            } else if (i + 1 < args.size()) {
                parsed.values[name] = args[++i];
            } else {
                parsed.error = "--" + name + " needs a value";
            }
        } else {
            parsed.error = "unknown option " + arg;
        }
        if (!parsed.error.empty()) return parsed;
    }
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

scratch_file::scratch_file() {
    char name[] = "/tmp/fwctl.XXXXXX";
    int fd = mkstemp(name);
    if (fd < 0) return;
    close(fd);
    path_ = name;
}

scratch_file::~scratch_file() {
    if (!path_.empty()) unlink(path_.c_str());
}

bool scratch_file::copy_to_stdout(bool end_line) const {
    FILE *file = std::fopen(path_.c_str(), "rb");
    if (!file) return false;
    char buffer[8192];
    std::size_t n, total = 0;
    char last = '\n';
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        std::fwrite(buffer, 1, n, stdout);
        total += n;
        last = buffer[n - 1];
    }
    std::fclose(file);
    if (end_line && total && last != '\n') std::fputc('\n', stdout);
    return std::fflush(stdout) == 0;
}

bool scratch_file::read(std::string &text) const {
    FILE *file = std::fopen(path_.c_str(), "rb");
    if (!file) return false;
    char buffer[8192];
    std::size_t n;
    text.clear();
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
    const bool complete = !std::ferror(file);
    std::fclose(file);
    return complete;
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
