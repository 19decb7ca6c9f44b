#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <tuple>
#include <vector>

#include "options.h"

namespace {

using detector::parse_options;
using detector::parsed_options;

parsed_options parse(std::initializer_list<const char *> args) {
    std::vector<const char *> argv = {"device_detect_d"};
    argv.insert(argv.end(), args);
    return parse_options(static_cast<int>(argv.size()), argv.data());
}

// Every setting, for comparing whole option sets.
auto settings_of(const detector::options &o) {
    return std::tuple(o.interface, o.lease_file, o.interval_seconds, o.subnet_every,
                      o.missed_passes, o.listen_ms, static_cast<int>(o.level));
}

TEST(Options, DefaultsWithoutArgumentsAndEveryOptionInEachForm) {
    auto parsed = parse({});
    ASSERT_EQ(parsed.result, parsed_options::outcome::run);
    EXPECT_EQ(settings_of(parsed.values),
              std::tuple(std::string("br0"), std::string("/tmp/udhcpd.leases"), 60, 10, 3, 300,
                         static_cast<int>(detector::log_level::info)));

    parsed = parse({"-i", "lan1", "--lease-file=/tmp/x.leases", "--interval", "0", "-s", "1",
                    "--missed-passes=2", "-w", "50", "--log-level", "debug"});
    ASSERT_EQ(parsed.result, parsed_options::outcome::run) << parsed.error;
    EXPECT_EQ(settings_of(parsed.values),
              std::tuple(std::string("lan1"), std::string("/tmp/x.leases"), 0, 1, 2, 50,
                         static_cast<int>(detector::log_level::debug)));
}

TEST(Options, MistakesAreRefusedWithAReason) {
    const std::vector<std::vector<const char *>> wrong = {
        {"--bogus", "1"},
        {"--interval"},
        {"--interval", "ten"},
        {"--interval", "-1"},
        {"--missed-passes", "0"},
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
}

TEST(Options, HelpNamesEveryOptionWithItsDefault) {
    const std::string help = detector::help_text();
    for (const char *text :
         {"--interface NAME", "(default br0)", "--lease-file PATH", "(default /tmp/udhcpd.leases)",
          "--interval SECONDS", "(default 60)", "--subnet-every M", "(default 10)",
          "--missed-passes K", "(default 3)", "--listen-ms MS", "(default 300)",
          "--log-level LEVEL", "(default info)"})
        EXPECT_NE(help.find(text), std::string::npos) << text;
}

TEST(Options, SubnetIsProbedOnTheFirstAndEveryMthPass) {
    detector::options settings;
    struct row {
        int every;
        std::vector<long> subnet_passes;  // among passes 1..12
    } rows[] = {
        {10, {1, 11}}, {1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}}, {3, {1, 4, 7, 10}}, {0, {1}}};
    for (const row &r : rows) {
        settings.subnet_every = r.every;
        std::vector<long> got;
        for (long pass = 1; pass <= 12; ++pass)
            if (settings.subnet_pass(pass)) got.push_back(pass);
        EXPECT_EQ(got, r.subnet_passes) << r.every;
    }
}

}  // namespace
