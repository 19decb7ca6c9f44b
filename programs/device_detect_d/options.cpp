// SPDX-License-Identifier: MIT
#include "options.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <getopt.h>
#include <vector>

#include "numbers.h"

namespace detector {
namespace {

// Turns the command line into a parsed_options and builds the help text. Two tables describe the
// options: numeric ones carry a range and a pointer to the field they fill, and text ones are
// handled by hand in a switch. option_tables merges both into the form getopt_long reads, and
// parse_options walks the arguments with it, storing values as it goes and returning at the first
// error or help request. The scan uses getopt's global variables, so two parses must not run at
// the same time.
bool parse_number(const char *text, int low, int high, int &out) {
    long value = 0;
    if (!programs::parse_whole(text, low, high, value)) return false;
    // Written only after the check has passed, so a rejected value leaves the caller's default in
    // place.
    out = static_cast<int>(value);
    return true;
}

// What Linux allows as an interface name; the scans take at most 13 characters of it.
bool valid_interface(const std::string &name) {
    // Refusing longer names here gives a clear message before any scan starts: 13 characters pass,
    // 14 do not.
    if (name.empty() || name.size() > 13) return false;
    // The cast matters where char is signed: a byte above 127 would reach isalnum as a negative
    // number, which is undefined behaviour.
    for (char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-'))
            return false;
    return true;
}

// One row drives the long name, the short letter, the range check and the error message of a
// numeric option. A new one needs a field in options, a row here and its lines in help_text.
struct number_option {
    const char *long_name;
    char short_name;
    int low, high;
    // Pointer to an int member of options. parse_options applies it to the values being filled, so
    // one loop can store into whichever field the row names.
    int options::*field;
};

// The letters must differ from each other and from those in text_options, because a parsed option
// is recognised by its letter alone.
constexpr number_option number_options[] = {
    {"interval", 'n', 0, 86400, &options::interval_seconds},
    {"pacing-ms", 'p', 1, 20, &options::pacing_ms},
    {"tries", 't', 1, 10, &options::tries},
    {"backoff-ms", 'b', 1, 2000, &options::backoff_ms},
    {"listen-ms", 'w', 0, 60000, &options::listen_ms},
    {"missed-passes", 'k', 1, 1000, &options::missed_passes},
};

// With a null flag pointer getopt_long returns the last member, so --interface and -i both arrive
// as 'i' and share one case.
constexpr option text_options[] = {
    {"interface", required_argument, nullptr, 'i'},
    {"lease-file", required_argument, nullptr, 'l'},
    {"log-level", required_argument, nullptr, 'v'},
    {"help", no_argument, nullptr, 'h'},
};

// getopt_long's tables for every option: the short letters ("+:" first: no reordering of the
// arguments, and a missing value reported apart from an unknown option).
struct option_tables {
    std::string letters = "+:";
    std::vector<option> long_options;

    option_tables() {
        for (const option &text : text_options) {
            long_options.push_back(text);
            // A colon after a letter tells getopt_long that it takes a value. The finished string
            // is "+:i:l:v:hn:p:t:b:w:k:", where only h stands without one.
            letters += static_cast<char>(text.val);
            if (text.has_arg == required_argument) letters += ':';
        }
        for (const number_option &number : number_options) {
            long_options.push_back(
                {number.long_name, required_argument, nullptr, number.short_name});
            letters += number.short_name;
            letters += ':';
        }
        // getopt_long gets no length and stops at this all-zero row, so it has to stay last.
        long_options.push_back({nullptr, 0, nullptr, 0});
    }
};

}  // namespace

// An option given twice keeps its last value. Arguments are judged from left to right: --help ends
// the parse before later mistakes are seen, while a mistake ahead of it is reported instead.
parsed_options parse_options(int argc, const char *const *argv) {
    parsed_options parsed;
    // Returns a copy of parsed, so values stored before the error are still in it; callers have to
    // look at result first.
    auto fail = [&](std::string message) {
        parsed.result = parsed_options::outcome::error;
        parsed.error = std::move(message);
        return parsed;
    };
    // getopt_long takes writable arguments: a copy of them.
    std::vector<std::string> copies(argv, argv + argc);
    // These pointers lead into the strings of copies, so that vector must not grow or change from
    // here on: short strings keep their text inside the object and would move with it.
    std::vector<char *> arguments;
    for (std::string &copy : copies) arguments.push_back(copy.data());
    // argv ends with a null pointer by convention, and the count passed below leaves it out.
    arguments.push_back(nullptr);
    // Built on the first call and reused by later ones; the contents do not depend on the
    // arguments.
    static const option_tables tables;
    opterr = 0;  // the messages are ours
    // Zero, rather than the usual 1, also makes getopt_long drop its hidden position inside a
    // group of short letters, which an earlier parse that returned midway may have left behind.
    optind = 0;  // a fresh scan, also when parsing again
    for (;;) {
        const int letter = getopt_long(argc, arguments.data(), tables.letters.c_str(),
                                       tables.long_options.data(), nullptr);
        if (letter == -1) break;
        const std::string given = copies[static_cast<std::size_t>(optind - 1)];
        // Not to be read for 'h', ':' or '?', which return before using it. Every other letter is
        // declared with a required argument, so the pointer is valid there.
        const char *value = optarg;
        // The continue statements belong to the outer for loop, so only the letters of numeric
        // options get past this switch.
        switch (letter) {
        case 'h': parsed.result = parsed_options::outcome::help; return parsed;
        case ':': return fail("option '" + given + "' needs a value");
        case '?': return fail("unknown option '" + given + "'");
        case 'i':
            if (!valid_interface(value))
                return fail("not an interface name of 1 to 13 letters, digits, '.', '_', '-': '" +
                            std::string(value) + "'");
            parsed.values.interface = value;
            continue;
        case 'l':
            // Only an empty path is refused; whether the file exists is not checked here.
            if (!*value) return fail("the lease file needs a path");
            parsed.values.lease_file = value;
            continue;
        case 'v':
            if (!parse_log_level(value, parsed.values.level))
                return fail("log level is one of error, warning, info, debug: '" +
                            std::string(value) + "'");
            continue;
        }
        // Letters are unique, so one row at most matches, and && keeps the others from parsing the
        // value. For "-p 25" the row's range is 1 to 20, and the message names --pacing-ms even
        // though the short form was typed.
        for (const number_option &number : number_options)
            if (letter == number.short_name &&
                !parse_number(value, number.low, number.high, parsed.values.*number.field))
                return fail(std::string("--") + number.long_name + " takes a whole number from " +
                            std::to_string(number.low) + " to " + std::to_string(number.high) +
                            ": '" + value + "'");
    }
    // The leading '+' stops the scan at the first word that is not an option, so in
    // "device_detect_d foo -n 5" foo is reported and -n is never read. As nothing was reordered,
    // optind also indexes copies correctly.
    if (optind < argc) return fail("unexpected argument '" + copies[optind] + "'");
    return parsed;
}

std::string help_text() {
    // A fresh object, not the parsed values: "-n 10 --help" still shows 60 as the default
    // interval.
    const options defaults;
    auto number = [](int value) { return std::to_string(value); };
    // Defaults are inserted, but the ranges and the worked figures are fixed text and must be
    // updated by hand with number_options and options. They rest on 3 tries: 20 hosts answering at
    // once plus 233 silent addresses asked 3 times make 719 requests, and 20 + 233 make 253. The
    // 500 ms are 100 + 200 of back-off plus the 200 of the last wait, and 0.3^3 gives the 2.7 %.
    return "usage: device_detect_d [OPTION]...\n"
           "The router's LAN detection daemon. It runs a detection pass at start, on every "
           "SIGUSR1\n"
           "(shared_br_device_detect_do_lan_scan) and every --interval seconds. Each pass asks "
           "the\n"
           "whole LAN subnet (its first 256 addresses on a wider one) and every device the\n"
           "detection module, the DHCP leases, the kernel's ARP cache and the last pass name, by\n"
           "ARP, the way that costs least: its own requests at most one per --pacing-ms, or the\n"
           "library's subnet scan (3 ms an address) when that is cheaper. An address that does\n"
           "not answer is asked again within the pass, up to --tries times, --backoff-ms after "
           "the\n"
           "first try and twice as long after each further one; its last try waits --listen-ms\n"
           "for the answer. A device attached at an address is asked by unicast to its MAC (one\n"
           "device hears it, not the whole LAN; on Wi-Fi it goes at data rate with link-layer\n"
           "retries, where a broadcast goes at the basic rate and wakes every dozing client), all\n"
           "its tries but the last, which goes by broadcast and so also finds a new holder of the\n"
           "address, as the kernel's neighbour probing does. An address that nobody answered for\n"
           "in its last --missed-passes passes gets one try a pass, not --tries: on a /24 with 20\n"
           "hosts that is 253 requests a pass where it was 719, 233 of them broadcasts. All the\n"
           "tries stay where an answer is expected: attached devices, addresses heard lately or\n"
           "named by a lease, the ARP cache or the module, and every address in the first passes\n"
           "after start. Then it publishes the attached-device table, feeds the auto-detected\n"
           "known-device and historical tables and marks the scan done with the number of "
           "devices.\n"
           "A device is attached while it answers, and again in the pass it answers after an\n"
           "absence; it leaves after missing every try of --missed-passes passes in a row. Two\n"
           "MACs answering for one address are a conflict: a warning, and both records are marked\n"
           "(fwctl show attached). Between passes it keeps listening: a device that announces or\n"
           "uses an address it is not attached at is asked by unicast at once and, when it answers,\n"
           "joins or moves there and the table is published (at most ten times a second); a new\n"
           "MAC at an attached device's address marks both and asks the old one, which leaves when\n"
           "it does not answer. Names, types and models the user set win over the lease's host\n"
           "name and over what detection found before.\n"
           "\n"
           "  -i, --interface NAME      LAN interface (default " +
           defaults.interface +
           ")\n"
           "  -l, --lease-file PATH     the DHCP server's lease file (default " +
           defaults.lease_file +
           ")\n"
           "  -n, --interval SECONDS    seconds between passes, 0 for none but the first and the\n"
           "                            requested ones (default " +
           number(defaults.interval_seconds) +
           ")\n"
           "  -p, --pacing-ms MS        the own requests at most one per MS, 1 to 20 (default " +
           number(defaults.pacing_ms) +
           "):\n"
           "                            arp-scan's default rate, which weak Wi-Fi and IoT devices\n"
           "                            stand; a /24 in half a second\n"
           "  -t, --tries N             requests to a silent address in one pass (default " +
           number(defaults.tries) +
           "):\n"
           "                            where each request is lost with chance q, a host is\n"
           "                            missed with q^N: at 30 % loss 2.7 % (arp-scan's 2 tries:\n"
           "                            9 %); measured on 100 hosts at 30 % loss, 97.6 % found in\n"
           "                            one pass, arp-scan 89.8 %\n"
           "  -b, --backoff-ms MS       before the second try, 1 to 2000, doubled before each\n"
           "                            further one, five times at most (default " +
           number(defaults.backoff_ms) +
           "): longer than a wired or awake wireless answer\n"
           "                            takes, so a retry asks only who did not hear the first\n"
           "  -w, --listen-ms MS        how long the last try waits for its answer (default " +
           number(defaults.listen_ms) +
           "):\n"
           "                            together with the tries before it, 500 ms, the slowest\n"
           "                            answer of a dozing Wi-Fi device (up to 3 beacons)\n"
           "  -k, --missed-passes K     passes in a row with no answer to any try before a device\n"
           "                            leaves (default " +
           number(defaults.missed_passes) +
           "): at 30 % loss a host misses a pass\n"
           "                            with 2.7 %, three in a row with 0.002 %; measured, none "
           "of\n"
           "                            100 hosts left in ten passes\n"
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
