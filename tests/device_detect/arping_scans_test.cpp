// SPDX-License-Identifier: MIT
// The three ARP scans on a virtual LAN: whom they ask, in which order, with which frame, how
// paced, and what they do when the interface cannot be used.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <functional>
#include <set>
#include <unistd.h>

#include "arping_support.h"
#include "fwshared.h"
#include "frame_capture.h"
#include "images.h"
#include "sandbox.h"
#include "virtual_lan.h"

namespace {

using fwtest::captured_frame;
using fwtest::frame_capture;
using fwtest::virtual_lan;
using testing::ElementsAre;
using testing::IsEmpty;

constexpr const char *router_mac = "02:00:5e:00:01:01";

// "prefix" + n for n in [first, last], leaving out `except`.
std::vector<std::string> addresses(const std::string &prefix, int first, int last,
                                   int except = -1) {
    std::vector<std::string> list;
    for (int n = first; n <= last; ++n)
        if (n != except) list.push_back(prefix + std::to_string(n));
    return list;
}

std::vector<std::string> targets(const std::vector<captured_frame> &requests) {
    std::vector<std::string> list;
    for (const captured_frame &frame : requests) list.push_back(fwtest::arp_target(frame));
    return list;
}

// Every request is the 60-byte broadcast from the router's addresses for its target.
void expect_request_frames(const std::vector<captured_frame> &requests,
                           const std::string &router_ip) {
    for (const captured_frame &frame : requests)
        EXPECT_EQ(frame.bytes,
                  fwtest::arp_request_frame(router_mac, router_ip, fwtest::arp_target(frame)))
            << "request for " << fwtest::arp_target(frame);
}

// The shortest gap between two requests, in milliseconds.
double shortest_gap_ms(const std::vector<captured_frame> &requests) {
    double shortest = 1e9;
    for (size_t i = 1; i < requests.size(); ++i)
        shortest = std::min(shortest, (requests[i].time_ns - requests[i - 1].time_ns) / 1e6);
    return shortest;
}

std::string captured_stderr_of(const std::function<int()> &call, int *result) {
    testing::internal::CaptureStderr();
    *result = call();
    return testing::internal::GetCapturedStderr();
}

// ---- subnet scan -------------------------------------------------------------------------------

struct subnet_case {
    const char *name;
    const char *router_address;
    const char *host_address;
    std::vector<std::string> expected;
};

void PrintTo(const subnet_case &c, std::ostream *out) { *out << c.router_address; }

class SubnetScan : public testing::TestWithParam<subnet_case> {};

TEST_P(SubnetScan, AsksTheFirstAddressesOfTheSubnetInOrderThreeMillisecondsApart) {
    const subnet_case &c = GetParam();
    virtual_lan lan(c.router_address, router_mac);
    ASSERT_TRUE(lan.add_host("h11", "02:00:00:00:00:11", c.host_address));
    frame_capture capture("br0");
    ASSERT_TRUE(capture.ready());

    EXPECT_EQ(shared_br_device_detect_trigger_lan_arping_scan("br0"), 0);

    std::vector<captured_frame> requests = fwtest::sent_arp_requests(capture.take());
    EXPECT_EQ(targets(requests), c.expected);
    std::string router_ip =
        std::string(c.router_address).substr(0, std::string(c.router_address).find('/'));
    expect_request_frames(requests, router_ip);
    if (requests.size() > 1) {
        // Loose on purpose: requests keep their 3 ms by deadline, so a request the machine sent
        // late is followed by one on its turn (never closer than nine tenths of the pause when
        // sent), and the capture's clock adds its own jitter (much of it on an emulated target).
        // A scan that does not pause at all gives gaps of microseconds.
        EXPECT_GE(shortest_gap_ms(requests), 2.0);
        EXPECT_GE((requests.back().time_ns - requests.front().time_ns) / 1e6,
                  2.5 * (requests.size() - 1));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Networks, SubnetScan,
    testing::Values(
        // .0 to .254 except the router's own .1: the network address is asked, the broadcast not.
        subnet_case{"Slash24", "198.51.100.1/24", "198.51.100.11/24",
                    addresses("198.51.100.", 0, 254, 1)},
        // Only the first 256 addresses of a wider network.
        subnet_case{"Slash16", "198.18.7.1/16", "198.18.0.11/16", addresses("198.18.0.", 0, 255)},
        // Nothing to ask.
        subnet_case{"Slash32", "203.0.113.5/32", "203.0.113.6/32", {}}),
    [](const testing::TestParamInfo<subnet_case> &param) { return param.param.name; });

TEST(SubnetScanOnTheLan, HostsOnTheLinkAnswer) {
    virtual_lan lan("198.51.100.1/24", router_mac);
    ASSERT_TRUE(lan.add_host("h11", "02:00:00:00:00:11", "198.51.100.11/24"));
    ASSERT_TRUE(lan.add_host("h12", "02:00:00:00:00:12", "198.51.100.12/24"));
    frame_capture capture("br0");
    ASSERT_TRUE(capture.ready());
    ASSERT_EQ(shared_br_device_detect_trigger_lan_arping_scan("br0"), 0);

    std::set<std::string> answered;
    for (int tries = 0; tries < 50 && answered.size() < 2; ++tries)
        for (const captured_frame &reply : fwtest::received_arp_replies(capture.take(100)))
            answered.insert(fwtest::arp_sender(reply));
    EXPECT_THAT(answered, ElementsAre("198.51.100.11", "198.51.100.12"));
}

// ---- ARP-cache scan ----------------------------------------------------------------------------

TEST(ArpCacheScan, AsksTheCompleteEntriesOfTheInterfaceInCacheOrder) {
    virtual_lan lan("198.51.100.1/24", router_mac);
    ASSERT_TRUE(lan.add_host("h11", "02:00:00:00:00:11", "198.51.100.11/24"));
    ASSERT_TRUE(lan.set_neighbour("198.51.100.11", "02:00:00:00:00:11"));
    ASSERT_TRUE(lan.set_neighbour("198.51.100.12", "02:00:00:00:00:12"));
    ASSERT_TRUE(lan.set_neighbour("198.51.100.40", "02:00:00:00:00:40", "stale"));
    ASSERT_TRUE(lan.set_neighbour("198.51.100.50", "02:00:00:00:00:50", "permanent"));  // flags 0x6
    // Complete, but on another interface.
    virtual_lan other("203.0.113.1/24", "02:00:5e:00:02:01", "lan1");
    ASSERT_TRUE(other.set_neighbour("203.0.113.7", "02:00:00:00:00:07"));

    std::vector<std::string> expected = fwtest::complete_arp_cache_entries("br0");
    ASSERT_THAT(std::set<std::string>(expected.begin(), expected.end()),
                ElementsAre("198.51.100.11", "198.51.100.12", "198.51.100.40"));

    frame_capture capture("br0");
    ASSERT_TRUE(capture.ready());
    EXPECT_EQ(shared_br_device_detect_trigger_lan_arping_scan_according_to_arp_table("br0"), 0);

    std::vector<captured_frame> requests = fwtest::sent_arp_requests(capture.take());
    EXPECT_EQ(targets(requests), expected);
    expect_request_frames(requests, "198.51.100.1");
    EXPECT_GE(shortest_gap_ms(requests), 16.0);  // 20 ms by deadline, as above
    std::string listing;
    for (const std::string &ip : expected) listing += ip + "\n";
    EXPECT_EQ(fwtest::read_file("/tmp/lan_arp_entries"), listing);
}

// ---- candidate scan ----------------------------------------------------------------------------

TEST(CandidateScan, AsksEveryEntryInTableOrderTwentyMillisecondsApart) {
    virtual_lan lan("198.51.100.1/24", router_mac);
    ASSERT_TRUE(lan.add_host("h11", "02:00:00:00:00:11", "198.51.100.11/24"));
    auto table = fwtest::make_image<br_arping_candidate_table>();
    for (std::uint32_t ip : {fwtest::ipv4(198, 51, 100, 77), 0u, fwtest::ipv4(198, 51, 100, 11),
                             fwtest::ipv4(198, 51, 100, 1)})
        table->entries[table->count++].ip = ip;
    table->entries[table->count].ip = fwtest::ipv4(198, 51, 100, 99);  // past count: not asked

    frame_capture capture("br0");
    ASSERT_TRUE(capture.ready());
    EXPECT_EQ(shared_br_device_detect_trigger_lan_arping_scan_according_to_arping_candidate(
                  table.get(), "br0"),
              0);

    std::vector<captured_frame> requests = fwtest::sent_arp_requests(capture.take());
    // A lease-only entry (ip 0) is asked as 0.0.0.0; the router's own address is not left out.
    EXPECT_THAT(targets(requests),
                ElementsAre("198.51.100.77", "0.0.0.0", "198.51.100.11", "198.51.100.1"));
    expect_request_frames(requests, "198.51.100.1");
    EXPECT_GE(shortest_gap_ms(requests), 16.0);  // 20 ms by deadline, as above
}

// ---- interfaces that cannot be used ------------------------------------------------------------

struct scan_case {
    const char *name;
    std::function<int(const char *ifname)> scan;
};

std::vector<scan_case> every_scan() {
    return {
        {"Subnet",
         [](const char *ifname) {
             return shared_br_device_detect_trigger_lan_arping_scan(ifname);
         }},
        {"ArpCache",
         [](const char *ifname) {
             return shared_br_device_detect_trigger_lan_arping_scan_according_to_arp_table(ifname);
         }},
        {"Candidates",
         [](const char *ifname) {
             auto table = fwtest::make_image<br_arping_candidate_table>();
             table->count = 1;
             table->entries[0].ip = fwtest::ipv4(198, 51, 100, 11);
             return shared_br_device_detect_trigger_lan_arping_scan_according_to_arping_candidate(
                 table.get(), ifname);
         }},
    };
}

void PrintTo(const scan_case &c, std::ostream *out) { *out << c.name; }

class EveryScan : public testing::TestWithParam<scan_case> {};

TEST_P(EveryScan, MissingInterfaceFailsWithTheHardwareAddressError) {
    const scan_case &c = GetParam();
    int result = 0;
    std::string errors = captured_stderr_of([&c] { return c.scan("nosuch0"); }, &result);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(errors, "SIOCGIFHWADDR: No such device\n");
}

TEST_P(EveryScan, RefusesNamesNoInterfaceCanHaveBeforeRunningAnything) {
    virtual_lan lan("198.51.100.1/24", router_mac);
    ASSERT_TRUE(lan.add_host("h11", "02:00:00:00:00:11", "198.51.100.11/24"));
    ASSERT_TRUE(lan.set_neighbour("198.51.100.11", "02:00:00:00:00:11"));
    frame_capture capture("br0");
    ASSERT_TRUE(capture.ready());
    const scan_case &c = GetParam();
    for (const char *name : {static_cast<const char *>(nullptr), "", "br0;touch /tmp/owned",
                             "br0 /tmp/owned", "$(touch /tmp/owned)", "br0|tee", "br0\n", "../br0",
                             "br0/x", "sixteen-chars-12", "-v", "-fbr0"}) {
        int result = 0;
        std::string errors = captured_stderr_of([&c, name] { return c.scan(name); }, &result);
        EXPECT_EQ(result, -1) << (name ? name : "(null)");
        EXPECT_EQ(errors, "") << (name ? name : "(null)");
    }
    EXPECT_FALSE(fwtest::file_exists("/tmp/owned"));
    EXPECT_FALSE(fwtest::file_exists("/tmp/lan_arp_entries"));
    EXPECT_THAT(fwtest::sent_arp_requests(capture.take()), IsEmpty());
}

// The device field of a send address holds 13 characters: a longer name would send on the
// interface that has the first 13 characters as its name.
TEST_P(EveryScan, RefusesNamesLongerThanTheSendAddressHolds) {
    virtual_lan lan("198.51.100.1/24", router_mac, "lan-0123456789");
    virtual_lan cut("203.0.113.1/24", "02:00:5e:00:02:01", "lan-012345678");
    ASSERT_TRUE(lan.add_host("h11", "02:00:00:00:00:11", "198.51.100.11/24"));
    ASSERT_TRUE(cut.add_host("h6", "02:00:00:00:00:06", "203.0.113.6/24"));
    frame_capture capture("lan-012345678");
    ASSERT_TRUE(capture.ready());
    const scan_case &c = GetParam();
    int result = 0;
    std::string errors = captured_stderr_of([&c] { return c.scan("lan-0123456789"); }, &result);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(errors, "");
    EXPECT_THAT(fwtest::sent_arp_requests(capture.take()), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Scans, EveryScan, testing::ValuesIn(every_scan()),
                         [](const testing::TestParamInfo<scan_case> &param) {
                             return param.param.name;
                         });

// ---- failed sends ------------------------------------------------------------------------------

// The interface is prepared from its addresses, which stay while it is down; every send on it
// then fails (ENETDOWN).
struct failed_send_case {
    const char *name;
    const char *router_address;
    std::function<int()> scan;
    const char *function;
    std::string target_text;
};

std::string network_order_number(std::uint32_t host_order) {
    return std::to_string(htonl(host_order));
}

std::vector<failed_send_case> failed_send_cases() {
    return {
        // A /31 leaves the network address as the one target.
        {"Subnet", "198.51.100.1/31",
         [] { return shared_br_device_detect_trigger_lan_arping_scan("br0"); },
         "shared_br_device_detect_trigger_lan_arping_scan",
         std::to_string(fwtest::ipv4(198, 51, 100, 0))},
        {"ArpCache", "198.51.100.1/24",
         [] {
             return shared_br_device_detect_trigger_lan_arping_scan_according_to_arp_table("br0");
         },
         "shared_br_device_detect_trigger_lan_arping_scan_according_to_arp_table", "198.51.100.11"},
        {"Candidates", "198.51.100.1/24",
         [] {
             auto table = fwtest::make_image<br_arping_candidate_table>();
             table->count = 1;
             table->entries[0].ip = fwtest::ipv4(198, 51, 100, 11);
             return shared_br_device_detect_trigger_lan_arping_scan_according_to_arping_candidate(
                 table.get(), "br0");
         },
         "shared_br_device_detect_trigger_lan_arping_scan_according_to_arping_candidate",
         network_order_number(fwtest::ipv4(198, 51, 100, 11))},
    };
}

void PrintTo(const failed_send_case &c, std::ostream *out) { *out << c.name; }

class FailedSend : public testing::TestWithParam<failed_send_case> {};

TEST_P(FailedSend, IsRetriedOnceAfterFiveSecondsThenGivenUp) {
    const failed_send_case &c = GetParam();
    virtual_lan lan(c.router_address, router_mac);
    ASSERT_TRUE(lan.set_link(false));
    ASSERT_TRUE(lan.set_neighbour("198.51.100.11", "02:00:00:00:00:11"));
    fwtest::clear_console();

    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(c.scan(), 0);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    EXPECT_GE(seconds, 4.9);
    std::string pattern =
        "\\*\\*\\*" + std::string(c.function) + "\\([0-9]+\\): Send ARP request to " +
        c.target_text + " failed!! Retry!\n\\*\\*\\*" + c.function +
        "\\([0-9]+\\): Send ARP request to " + c.target_text + " failed again!! Give up!\n";
    std::string console = fwtest::console_text();
    EXPECT_TRUE(testing::Matches(testing::MatchesRegex(pattern))(console)) << console;
}

INSTANTIATE_TEST_SUITE_P(Scans, FailedSend, testing::ValuesIn(failed_send_cases()),
                         [](const testing::TestParamInfo<failed_send_case> &param) {
                             return param.param.name;
                         });

// A second process brings the interface back during the wait: the retry goes out and the scan
// goes on with the next target.
TEST(FailedSendRecovering, RetryReachesTheLinkAndTheScanGoesOn) {
    virtual_lan lan("198.51.100.1/24", router_mac);
    ASSERT_TRUE(lan.add_host("h11", "02:00:00:00:00:11", "198.51.100.11/24"));
    ASSERT_TRUE(lan.set_link(false));
    frame_capture capture("br0");
    ASSERT_TRUE(capture.ready());
    auto table = fwtest::make_image<br_arping_candidate_table>();
    table->count = 2;
    table->entries[0].ip = fwtest::ipv4(198, 51, 100, 11);
    table->entries[1].ip = fwtest::ipv4(198, 51, 100, 12);
    fwtest::clear_console();

    pid_t helper = fwtest::spawn([] {
        usleep(1000000);
        return virtual_lan::run("ip link set br0 up") ? 0 : 1;
    });
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(shared_br_device_detect_trigger_lan_arping_scan_according_to_arping_candidate(
                  table.get(), "br0"),
              0);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_EQ(fwtest::wait_for(helper), 0);

    EXPECT_GE(seconds, 4.9);
    std::vector<captured_frame> requests = fwtest::sent_arp_requests(capture.take());
    EXPECT_THAT(targets(requests), ElementsAre("198.51.100.11", "198.51.100.12"));
    expect_request_frames(requests, "198.51.100.1");
    std::string console = fwtest::console_text();
    EXPECT_TRUE(testing::Matches(testing::MatchesRegex(
        "\\*\\*\\*shared_br_device_detect_trigger_lan_arping_scan_according_to_arping_candidate\\(["
        "0-9]+\\): "
        "Send ARP request to " +
        network_order_number(fwtest::ipv4(198, 51, 100, 11)) + " failed!! Retry!\n"))(console))
        << console;
}

// The longest name the send address holds is used as it is: the scan asks on that interface.
TEST_P(EveryScan, TheLongestNameTheSendAddressHoldsIsUsed) {
    virtual_lan lan("198.51.100.1/24", router_mac, "lan-012345678");
    ASSERT_TRUE(lan.add_host("h11", "02:00:00:00:00:11", "198.51.100.11/24"));
    ASSERT_TRUE(lan.set_neighbour("198.51.100.11", "02:00:00:00:00:11"));
    frame_capture capture("lan-012345678");
    ASSERT_TRUE(capture.ready());
    EXPECT_EQ(GetParam().scan("lan-012345678"), 0);
    EXPECT_THAT(targets(fwtest::sent_arp_requests(capture.take())),
                testing::Contains("198.51.100.11"));
}

// One character outside the name rule refuses the name before anything is prepared; a name of
// allowed characters only is tried on the interface (here none has it).
TEST_P(EveryScan, EveryCharacterOutsideTheNameRuleIsRefusedOnItsOwn) {
    const scan_case &c = GetParam();
    auto check = [&c](const std::string &name, bool allowed) {
        int result = 0;
        std::string errors = captured_stderr_of([&] { return c.scan(name.c_str()); }, &result);
        EXPECT_EQ(result, -1) << testing::PrintToString(name);
        EXPECT_EQ(errors, allowed ? "SIOCGIFHWADDR: No such device\n" : "")
            << testing::PrintToString(name);
    };
    for (const fwtest::one_byte_name &name : fwtest::names_with_every_byte())
        check(name.name, name.allowed);
    for (const char *name : fwtest::dot_names) check(name, false);
}

}  // namespace
