// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <tuple>
#include <vector>

#include "options.h"

namespace {

using detector::parse_options;
using detector::parsed_options;

// Runs command lines through parse_options and checks the outcome, the resulting settings and the
// exact wording of errors. This helper puts the program name in front, because argv[0] is not an
// argument, and settings_of turns the result into a tuple that can be compared in one step. A
// result is run, help or error; a refused command line must also carry a reason. Parsing must not
// leave state behind, since one process parses many command lines here.
parsed_options parse(std::initializer_list<const char *> args) {
    std::vector<const char *> argv = {"device_detect_d"};
    argv.insert(argv.end(), args);
    return parse_options(static_cast<int>(argv.size()), argv.data());
}

// Every setting, for comparing whole option sets.
auto settings_of(const detector::options &o) {
    // The expected tuples below follow this order, so a new setting has to be added here and to
    // each of them. The level becomes an int for the comparison.
    return std::tuple(o.interface, o.lease_file, o.interval_seconds, o.pacing_ms, o.tries,
                      o.backoff_ms, o.listen_ms, o.missed_passes, static_cast<int>(o.level));
}

TEST(Options, DefaultsWithoutArgumentsAndEveryOptionInEachForm) {
    auto parsed = parse({});
    ASSERT_EQ(parsed.result, parsed_options::outcome::run);
    EXPECT_EQ(settings_of(parsed.values),
              std::tuple(std::string("br0"), std::string("/tmp/udhcpd.leases"), 60, 2, 3, 100, 200,
                         3, static_cast<int>(detector::log_level::info)));

    // Mixes the accepted forms: a value as its own argument, after '=', and attached to a short
    // option as in -b50. Each value differs from its default, so an ignored option would show. The
    // zeros for interval and listen time are valid, unlike those for tries, pacing, back-off and
    // missed passes.
    parsed = parse({"-i", "lan1", "--lease-file=/tmp/x.leases", "--interval", "0", "-p", "1",
                    "--tries=5", "-b50", "--listen-ms", "0", "--missed-passes=2", "--log-level",
                    "debug"});
    ASSERT_EQ(parsed.result, parsed_options::outcome::run) << parsed.error;
    EXPECT_EQ(settings_of(parsed.values),
              std::tuple(std::string("lan1"), std::string("/tmp/x.leases"), 0, 1, 5, 50, 0, 2,
                         static_cast<int>(detector::log_level::debug)));
    // Parsed again from the start: nothing of the last command line stays.
    EXPECT_EQ(settings_of(parse({"-t", "2"}).values),
              std::tuple(std::string("br0"), std::string("/tmp/udhcpd.leases"), 60, 2, 2, 100, 200,
                         3, static_cast<int>(detector::log_level::info)));
}

TEST(Options, MistakesAreRefusedWithAReason) {
    // The rows cover unknown options, missing or empty values, text in place of numbers, numbers
    // out of range, and stray arguments. Linux limits interface names to 15 characters, which the
    // long name exceeds.
    const std::vector<std::vector<const char *>> wrong = {
        {"--bogus", "1"},
        {"--interval"},
        {"--interval", "ten"},
        {"--interval", "-1"},
        {"--missed-passes", "0"},
        {"--pacing-ms", "0"},  // more than one frame a millisecond
        {"-p", "21"},
        {"--tries", "0"},
        {"-b", "0"},
        {"-t"},
        {"--subnet-every", "1"},  // every pass sweeps the subnet now
        {"-i", "br0; reboot"},
        {"-i", "an-interface-name-too-long"},
        {"--log-level", "loud"},
        {"stray"},
        {"--lease-file="},
    };
    for (const auto &args : wrong) {
        std::vector<const char *> argv = {"device_detect_d"};
        argv.insert(argv.end(), args.begin(), args.end());
        auto parsed = parse_options(static_cast<int>(argv.size()), argv.data());
        EXPECT_EQ(parsed.result, parsed_options::outcome::error) << args[0];
        EXPECT_FALSE(parsed.error.empty()) << args[0];
    }
    EXPECT_EQ(parse({"--interval", "5", "--help"}).result, parsed_options::outcome::help);
    EXPECT_EQ(parse({"--interval"}).error, "option '--interval' needs a value");
    EXPECT_EQ(parse({"--bogus", "1"}).error, "unknown option '--bogus'");
    EXPECT_EQ(parse({"stray"}).error, "unexpected argument 'stray'");
    // The message uses the long name even though the option was given as -p, and quotes the
    // refused value.
    EXPECT_EQ(parse({"-p", "21"}).error, "--pacing-ms takes a whole number from 1 to 20: '21'");
}

TEST(Options, HelpNamesEveryOptionWithItsDefault) {
    const std::string help = detector::help_text();
    // Each text is searched for from the start of the help, so the order of the options does not
    // matter.
    for (const char *text :
         {"--interface NAME", "(default br0)", "--lease-file PATH", "(default /tmp/udhcpd.leases)",
          "--interval SECONDS", "(default 60)", "--pacing-ms MS", "(default 2)", "--tries N",
          "(default 3)", "--backoff-ms MS", "(default 100)", "--missed-passes K", "(default 3)",
          "--listen-ms MS", "(default 200)", "--log-level LEVEL", "(default info)"})
        EXPECT_NE(help.find(text), std::string::npos) << text;
}

}  // namespace
