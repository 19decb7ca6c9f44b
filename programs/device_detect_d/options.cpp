#include "options.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace detector {
namespace {

bool parse_number(const std::string &text, int low, int high, int &out) {
    if (text.empty()) return false;
    errno = 0;
    char *end = nullptr;
    long value = std::strtol(text.c_str(), &end, 10);
    if (errno || *end != '\0' || value < low || value > high) return false;
    out = static_cast<int>(value);
    return true;
}

// What Linux allows as an interface name; the scans take at most 13 characters of it.
bool valid_interface(const std::string &name) {
    if (name.empty() || name.size() > 13) return false;
    for (char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-'))
            return false;
    return true;
}

struct number_option {
    const char *long_name;
    char short_name;
    int low, high;
    int options::*field;
};

constexpr number_option number_options[] = {
    {"interval", 'n', 0, 86400, &options::interval_seconds},
    {"subnet-every", 's', 0, 100000, &options::subnet_every},
    {"missed-passes", 'k', 1, 1000, &options::missed_passes},
    {"listen-ms", 'w', 0, 60000, &options::listen_ms},
};

}  // namespace

bool options::subnet_pass(long pass_number) const {
    if (pass_number <= 1) return true;
    return subnet_every > 0 && (pass_number - 1) % subnet_every == 0;
}

parsed_options parse_options(int argc, const char *const *argv) {
    parsed_options parsed;
    auto fail = [&](std::string message) {
        parsed.result = parsed_options::outcome::error;
        parsed.error = std::move(message);
        return parsed;
    };
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i], name, value;
        bool has_value = false;
        if (arg == "-h" || arg == "--help") {
            parsed.result = parsed_options::outcome::help;
            return parsed;
        }
        if (arg.rfind("--", 0) == 0) {
            std::size_t equals = arg.find('=');
            name = arg.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
            if (equals != std::string::npos) {
                value = arg.substr(equals + 1);
                has_value = true;
            }
        } else if (arg.size() == 2 && arg[0] == '-') {
            name = arg.substr(1);
        } else {
            return fail("unexpected argument '" + arg + "'");
        }
        if (!has_value) {
            if (i + 1 >= argc) return fail("option '" + arg + "' needs a value");
            value = argv[++i];
        }
        auto is = [&](const char *long_name, char short_name) {
            return name == long_name || (name.size() == 1 && name[0] == short_name);
        };
        if (is("interface", 'i')) {
            if (!valid_interface(value))
                return fail("not an interface name of 1 to 13 letters, digits, '.', '_', '-': '" +
                            value + "'");
            parsed.values.interface = value;
            continue;
        }
        if (is("lease-file", 'l')) {
            if (value.empty()) return fail("the lease file needs a path");
            parsed.values.lease_file = value;
            continue;
        }
        if (is("log-level", 'v')) {
            if (!parse_log_level(value, parsed.values.level))
                return fail("log level is one of error, warning, info, debug: '" + value + "'");
            continue;
        }
        bool known = false;
        for (const number_option &option : number_options) {
            if (!is(option.long_name, option.short_name)) continue;
            known = true;
            if (!parse_number(value, option.low, option.high, parsed.values.*option.field))
                return fail(std::string("--") + option.long_name + " takes a whole number from " +
                            std::to_string(option.low) + " to " + std::to_string(option.high) +
                            ": '" + value + "'");
        }
        if (!known) return fail("unknown option '" + arg + "'");
    }
    return parsed;
}

std::string help_text() {
    const options defaults;
    return "usage: device_detect_d [OPTION]...\n"
           "The router's LAN detection daemon. It runs a detection pass at start, on every "
           "SIGUSR1\n"
           "(shared_br_device_detect_do_lan_scan) and every --interval seconds: it probes the\n"
           "candidates (the detection module's ARP table, the DHCP leases, the kernel's ARP cache\n"
           "and the devices attached now; the whole subnet too on the first pass and every\n"
           "--subnet-every passes), listens for ARP on the LAN interface, probes once more "
           "whoever\n"
           "did not answer, publishes the attached-device table, feeds the auto-detected\n"
           "known-device and historical tables and marks the scan done with the number of "
           "devices.\n"
           "A device is attached while it answers; it leaves after --missed-passes passes in a "
           "row\n"
           "without an answer. Names, types and models the user set win over the lease's host "
           "name\n"
           "and over what detection found before.\n"
           "\n"
           "  -i, --interface NAME      LAN interface (default " +
           defaults.interface +
           ")\n"
           "  -l, --lease-file PATH     the DHCP server's lease file (default " +
           defaults.lease_file +
           ")\n"
           "  -n, --interval SECONDS    seconds between passes, 0 for none but the first and the\n"
           "                            requested ones (default " +
           std::to_string(defaults.interval_seconds) +
           ")\n"
           "  -s, --subnet-every M      probe the subnet on pass 1 and every Mth pass after it, 0\n"
           "                            for pass 1 only (default " +
           std::to_string(defaults.subnet_every) +
           ")\n"
           "  -k, --missed-passes K     unanswered passes in a row before a device leaves\n"
           "                            (default " +
           std::to_string(defaults.missed_passes) +
           ")\n"
           "  -w, --listen-ms MS        listening after the last request of a round, ended early\n"
           "                            once every candidate has answered (default " +
           std::to_string(defaults.listen_ms) +
           ")\n"
           "  -v, --log-level LEVEL     error, warning, info or debug (default " +
           log_level_name(defaults.level) +
           ")\n"
           "  -h, --help                this text\n"
           "\n"
           "Log lines go to standard error: \"device_detect_d: LEVEL: text\". SIGTERM, SIGINT and\n"
           "SIGHUP end it after the step under way. While it runs, /tmp/device_detect_d/pid holds\n"
           "its pid (written once it takes requests); a second instance refuses to start.\n";
}

}  // namespace detector
