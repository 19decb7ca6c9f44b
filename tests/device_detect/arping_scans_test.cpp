// SPDX-License-Identifier: MIT
// The three ARP scans on a virtual LAN: whom they ask, in which order, with which frame, how
// paced, and what they do when the interface cannot be used.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <functional>
#include <set>
#include <sstream>
#include <sys/socket.h>
#include <unistd.h>

#include "arping_support.h"
#include "fwshared.h"
#include "frame_capture.h"
#include "images.h"
#include "sandbox.h"
#include "virtual_lan.h"

// This program's clock_nanosleep and sendto are the ones the library calls (see CMakeLists.txt):
// while `logging` is set they log the scan's pauses (each with its deadline) and its sends (start
// and end), and can hold one send up, so the pacing is checked from the deadlines the scan sets
// rather than from the gaps a busy machine leaves. Each pause still sleeps until its deadline.
namespace {

struct scan_step {
    char kind;  // 'S' a send, 'P' a pause
    long long start_us, end_us;  // a pause ends at its deadline
};

struct {
    bool logging = false;
    int held_send = 0;  // the send (from 1) held up before it goes out; 0: none
    long long hold_us = 0;
    int sends = 0;
    std::vector<scan_step> steps;
} scan_log;

long long microseconds(const timespec &time) {
    return static_cast<long long>(time.tv_sec) * 1000000 + time.tv_nsec / 1000;
}

long long monotonic_us() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return microseconds(now);
}

using sleep_call = int (*)(clockid_t, int, const timespec *, timespec *);
sleep_call real_clock_nanosleep() {
    static const auto real = reinterpret_cast<sleep_call>(dlsym(RTLD_NEXT, "clock_nanosleep"));
    return real;
}

}  // namespace

extern "C" int clock_nanosleep(clockid_t clock, int flags, const timespec *request,
                               timespec *remaining) {
    if (scan_log.logging && clock == CLOCK_MONOTONIC && flags == TIMER_ABSTIME)
        scan_log.steps.push_back({'P', monotonic_us(), microseconds(*request)});
    return real_clock_nanosleep()(clock, flags, request, remaining);
}

extern "C" ssize_t sendto(int fd, const void *data, size_t size, int flags, const sockaddr *to,
                          socklen_t to_size) {
    using send_call = ssize_t (*)(int, const void *, size_t, int, const sockaddr *, socklen_t);
    static const auto real = reinterpret_cast<send_call>(dlsym(RTLD_NEXT, "sendto"));
    if (!scan_log.logging) return real(fd, data, size, flags, to, to_size);
    const long long start = monotonic_us();
    if (++scan_log.sends == scan_log.held_send) {
        const timespec hold{static_cast<time_t>(scan_log.hold_us / 1000000),
                            static_cast<long>(scan_log.hold_us % 1000000 * 1000)};
        real_clock_nanosleep()(CLOCK_MONOTONIC, 0, &hold, nullptr);
    }
    const ssize_t sent = real(fd, data, size, flags, to, to_size);
    scan_log.steps.push_back({'S', start, monotonic_us()});
    return sent;
}

namespace {

using fwlan::captured_frame;
using fwlan::frame_capture;
using fwlan::virtual_lan;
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
    for (const captured_frame &frame : requests) list.push_back(fwlan::arp_target(frame));
    return list;
}

// Every request is the 60-byte broadcast from the router's addresses for its target.
void expect_request_frames(const std::vector<captured_frame> &requests,
                           const std::string &router_ip) {
    for (const captured_frame &frame : requests)
        EXPECT_EQ(frame.bytes,
                  fwtest::arp_request_frame(router_mac, router_ip, fwlan::arp_target(frame)))
            << "request for " << fwlan::arp_target(frame);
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

    std::vector<captured_frame> requests = fwlan::sent_arp_requests(capture.take());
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
        for (const captured_frame &reply : fwlan::received_arp_replies(capture.take(100)))
            answered.insert(fwlan::arp_sender(reply));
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

    // The cache's order is its hash order, which changes when the kernel's one neighbour table
    // (shared by every namespace) grows: the scan asks in the order of the listing it wrote.
    std::vector<captured_frame> requests = fwlan::sent_arp_requests(capture.take());
    std::vector<std::string> listed;
    std::istringstream listing(fwtest::read_file("/tmp/lan_arp_entries"));
    for (std::string line; std::getline(listing, line);) listed.push_back(line);
    EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()),
              std::set<std::string>(expected.begin(), expected.end()));
    EXPECT_EQ(targets(requests), listed);
    expect_request_frames(requests, "198.51.100.1");
    EXPECT_GE(shortest_gap_ms(requests), 16.0);  // 20 ms by deadline, as above
}

// grep passes every line that mentions the name: only the interface named exactly is asked for.
TEST(ArpCacheScan, AsksOnlyTheEntriesOfTheInterfaceNamedExactly) {
    virtual_lan lan("198.51.100.1/24", router_mac, "lan0");
    virtual_lan longer("203.0.113.1/24", "02:00:5e:00:02:01", "lan01");
    virtual_lan vlan("198.18.5.1/24", "02:00:5e:00:03:01", "lan0.5");
    ASSERT_TRUE(lan.add_host("h11", "02:00:00:00:00:11", "198.51.100.11/24"));
    ASSERT_TRUE(lan.set_neighbour("198.51.100.12", "02:00:00:00:00:12"));
    ASSERT_TRUE(longer.set_neighbour("203.0.113.7", "02:00:00:00:00:07"));
    ASSERT_TRUE(vlan.set_neighbour("198.18.5.9", "02:00:00:00:00:09"));
    std::vector<std::string> expected = fwtest::complete_arp_cache_entries("lan0");
    ASSERT_THAT(expected, ElementsAre("198.51.100.12"));
    frame_capture capture("lan0");
    ASSERT_TRUE(capture.ready());

    EXPECT_EQ(shared_br_device_detect_trigger_lan_arping_scan_according_to_arp_table("lan0"), 0);

    EXPECT_EQ(targets(fwlan::sent_arp_requests(capture.take())), expected);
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

    std::vector<captured_frame> requests = fwlan::sent_arp_requests(capture.take());
    // A lease-only entry (ip 0) is asked as 0.0.0.0; the router's own address is not left out.
    EXPECT_THAT(targets(requests),
                ElementsAre("198.51.100.77", "0.0.0.0", "198.51.100.11", "198.51.100.1"));
    expect_request_frames(requests, "198.51.100.1");
    EXPECT_GE(shortest_gap_ms(requests), 16.0);  // 20 ms by deadline, as above
}

// ---- pacing ------------------------------------------------------------------------------------

struct paced_scan_case {
    const char *name;
    const char *router_address;
    long long pause_us;
    int requests;
    std::function<int()> scan;
};

void PrintTo(const paced_scan_case &c, std::ostream *out) { *out << c.name; }

std::vector<paced_scan_case> paced_scans() {
    return {
        // .0 and .2 to .6 of the /29.
        {"Subnet", "198.51.100.1/29", 3000, 6,
         [] { return shared_br_device_detect_trigger_lan_arping_scan("br0"); }},
        {"ArpCache", "198.51.100.1/24", 20000, 3,
         [] {
             return shared_br_device_detect_trigger_lan_arping_scan_according_to_arp_table("br0");
         }},
        {"Candidates", "198.51.100.1/24", 20000, 3,
         [] {
             auto table = fwtest::make_image<br_arping_candidate_table>();
             for (std::uint8_t n : {11, 12, 13})
                 table->entries[table->count++].ip = fwtest::ipv4(198, 51, 100, n);
             return shared_br_device_detect_trigger_lan_arping_scan_according_to_arping_candidate(
                 table.get(), "br0");
         }},
    };
}

class PacedScan : public testing::TestWithParam<paced_scan_case> {
protected:
    void SetUp() override {
        ASSERT_TRUE(lan.add_host("h11", "02:00:00:00:00:11", "198.51.100.11/24"));
        for (const char *ip : {"198.51.100.11", "198.51.100.12", "198.51.100.13"})
            ASSERT_TRUE(lan.set_neighbour(ip, "02:00:00:00:00:1f"));
    }

    // The scan's steps, its send number `held_send` held up for `hold_us` first.
    std::vector<scan_step> logged_scan(int held_send = 0, long long hold_us = 0) {
        scan_log = {};
        scan_log.held_send = held_send;
        scan_log.hold_us = hold_us;
        called_us = monotonic_us();
        scan_log.logging = true;
        EXPECT_EQ(GetParam().scan(), 0);
        scan_log.logging = false;
        returned_us = monotonic_us();
        return scan_log.steps;
    }

    static std::string kinds(const std::vector<scan_step> &steps) {
        std::string text;
        for (const scan_step &step : steps) text += step.kind;
        return text;
    }

    virtual_lan lan{GetParam().router_address, router_mac};
    long long called_us = 0, returned_us = 0;
};

// A pause after every request, the last one's included (the replies to it come in then, before
// a caller reads the ARP cache): each pause ends one whole pause after the one before it, and
// the call returns when the last one has ended.
TEST_P(PacedScan, EveryRequestIsFollowedByAWholePause) {
    const paced_scan_case &c = GetParam();
    std::vector<scan_step> steps = logged_scan();
    std::string expected = "S";
    for (int n = 1; n < c.requests; ++n) expected += "PS";
    EXPECT_EQ(kinds(steps), expected + "P");
    long long previous_end = called_us;
    for (const scan_step &step : steps) {
        if (step.kind != 'P') continue;
        EXPECT_GE(step.end_us, previous_end + c.pause_us);
        previous_end = step.end_us;
    }
    EXPECT_GE(returned_us, previous_end);
    EXPECT_GE(returned_us, called_us + c.requests * c.pause_us);
}

// A send held up for a whole pause (a caller preempted as it sends): the next request still
// goes out a whole pause after that send ended, not on the series' old turn.
TEST_P(PacedScan, ARequestHeldUpPushesTheNextOneAWholePauseBack) {
    const paced_scan_case &c = GetParam();
    std::vector<scan_step> steps = logged_scan(2, c.pause_us);
    ASSERT_GE(steps.size(), 4u);
    ASSERT_EQ(kinds(steps).substr(0, 4), "SPSP");
    const scan_step &held = steps[2], &next_pause = steps[3];
    EXPECT_GE(held.end_us - held.start_us, c.pause_us);
    EXPECT_GE(next_pause.end_us, held.end_us + c.pause_us);
}

INSTANTIATE_TEST_SUITE_P(Scans, PacedScan, testing::ValuesIn(paced_scans()),
                         [](const testing::TestParamInfo<paced_scan_case> &param) {
                             return param.param.name;
                         });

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
    EXPECT_THAT(fwlan::sent_arp_requests(capture.take()), IsEmpty());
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
    EXPECT_THAT(fwlan::sent_arp_requests(capture.take()), IsEmpty());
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
    std::vector<captured_frame> requests = fwlan::sent_arp_requests(capture.take());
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
    EXPECT_THAT(targets(fwlan::sent_arp_requests(capture.take())),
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
