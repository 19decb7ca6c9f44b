// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "candidates.h"
#include "detector_support.h"
#include "probe_schedule.h"

namespace {

using detector::probe_schedule;
using detector::probe_timing;
using detector_test::lan;
using namespace std::chrono_literals;

// Checks how a sweep of the subnet is planned and paced: which addresses are asked and in what
// order, how many tries each gets, which method is cheapest and when the sweep is over. A schedule
// is driven by its caller: due names an address, tried records that a request went out, answered
// ends the asking for an address, and next_event and finished tell how long to go on. Times are
// passed in as offsets from t0, so nothing here sleeps or depends on the speed of the machine.
const probe_schedule::clock::time_point t0{};

// Plays a schedule on a clock of its own: one request a millisecond whenever one is due; the
// addresses in `answering` answer their try `answer_after` later. The time each try went out,
// per address.
struct played {
    // Send times count from the start of the play, in the order the tries went out.
    std::map<std::uint32_t, std::vector<std::chrono::milliseconds>> tries;
    std::chrono::milliseconds finished{0};
};

played play(probe_schedule &schedule, const std::set<std::uint32_t> &answering,
            std::chrono::milliseconds answer_after = 0ms) {
    played result;
    std::vector<std::pair<std::chrono::milliseconds, std::uint32_t>> answers;
    // Ten simulated seconds bound the loop, so a schedule that never finishes fails the test
    // instead of hanging it.
    for (std::chrono::milliseconds now = 0ms; now < 10000ms; ++now) {
        // Answers are handed over before the checks for finished and due, so one arriving in the
        // millisecond of a retry still prevents it. They stay in the list and are repeated each
        // millisecond, which the schedule has to tolerate.
        for (const auto &[at, ip] : answers)
            if (at <= now) schedule.answered(ip);
        if (schedule.finished(t0 + now)) {
            result.finished = now;
            return result;
        }
        if (std::optional<std::uint32_t> ip = schedule.due(t0 + now)) {
            schedule.tried(*ip, t0 + now);
            result.tries[*ip].push_back(now);
            // Even with no delay the answer is seen one millisecond later, because this turn's
            // answers were already handed over.
            if (answering.count(*ip)) answers.push_back({now + answer_after, *ip});
        }
    }
    ADD_FAILURE() << "the schedule never finished";
    return result;
}

TEST(ProbeSchedule, WhoAnswersIsAskedOnceAndTheSilentAgainWithDoublingBackOff) {
    // The timing is three tries, a back-off of 100 ms and a final window of 200 ms. The silent .11
    // goes out at 1 ms, at 1 + 100 = 101 and at 101 + 200 = 301, and its window ends at 501.
    probe_schedule schedule({lan(10), lan(11), lan(12)}, probe_timing{3, 100ms, 200ms});
    played result = play(schedule, {lan(10), lan(12)});
    using list = std::vector<std::chrono::milliseconds>;
    EXPECT_EQ(result.tries[lan(10)], list{0ms});
    EXPECT_EQ(result.tries[lan(11)], (list{1ms, 101ms, 301ms}));
    EXPECT_EQ(result.tries[lan(12)], list{2ms});
    EXPECT_EQ(result.finished, 501ms) << "the last try waits its window out";
    // One try each for .10 and .12 and three for .11 make five, of which two are retries.
    EXPECT_EQ(schedule.tries_sent(), 5u);
    EXPECT_EQ(schedule.retries_sent(), 2u);
    EXPECT_EQ(schedule.unanswered(), std::vector<std::uint32_t>{lan(11)});
}

TEST(ProbeSchedule, DueRetriesGoBeforeFirstTriesSoTheSweepCarriesThem) {
    // 300 addresses at one a millisecond: the retries of the first ones are due long before
    // the sweep ends, and go out in between; nobody answers.
    std::vector<std::uint32_t> addresses;
    for (std::uint32_t i = 0; i < 300; ++i) addresses.push_back(lan(0) + 1000 + i);
    // With a back-off of 50 ms the sweep alternates: 50 first tries at 0 to 49 ms, their retries
    // at 50 to 99, then the next 50 addresses. The last retry goes out at 599 ms.
    probe_schedule schedule(addresses, probe_timing{2, 50ms, 20ms});
    played result = play(schedule, {});
    EXPECT_EQ(result.tries[addresses[0]], (std::vector<std::chrono::milliseconds>{0ms, 50ms}));
    EXPECT_EQ(result.tries[addresses[299]].size(), 2u);
    EXPECT_EQ(schedule.tries_sent(), 600u);
    // Every slot was used: 600 requests, then the window of the last.
    EXPECT_EQ(result.finished, 599ms + 20ms);
}

TEST(ProbeSchedule, AnAddressHeardBeforeItsTryOrLateIsNotAskedAgain) {
    probe_schedule schedule({lan(10), lan(11)}, probe_timing{3, 100ms, 200ms});
    schedule.answered(lan(11));  // it spoke up (or answered the library's scan) first
    schedule.answered(lan(99));  // not in the schedule: nothing
    EXPECT_EQ(schedule.due(t0), lan(10));
    schedule.tried(lan(10), t0);
    EXPECT_EQ(schedule.due(t0 + 99ms), std::nullopt);
    // The next event is the exact moment the retry becomes due, so a caller can sleep until then
    // without polling.
    EXPECT_EQ(schedule.next_event(t0 + 99ms), t0 + 100ms);
    EXPECT_EQ(schedule.due(t0 + 100ms), lan(10));
    schedule.answered(lan(10));  // its answer to the first try, slow but there
    EXPECT_EQ(schedule.due(t0 + 100ms), std::nullopt);
    EXPECT_TRUE(schedule.finished(t0 + 100ms));
    // The retry was named by due but never passed to tried, so it does not count as sent.
    EXPECT_EQ(schedule.tries_sent(), 1u);
}

TEST(ProbeSchedule, TheNextEventIsNeverAnAddressWhoseTriesAndWindowAreOver) {
    // .10 is done at 30 ms; .11 waits for its second try until 60 ms. A wait until the end of
    // .10's window would return at once, again and again, until .11's try.
    probe_schedule schedule({lan(10), lan(11)}, probe_timing{2, 10ms, 10ms});
    // All three tries are recorded before any question is asked, so the calls for 25, 30 and 45 ms
    // look at a state that already includes .11's try at 50.
    schedule.tried(lan(10), t0);
    schedule.tried(lan(10), t0 + 20ms);
    schedule.tried(lan(11), t0 + 50ms);
    EXPECT_EQ(schedule.next_event(t0 + 25ms), t0 + 30ms);
    // At 30 ms .10's window is already over, since its end counts as past; what remains is .11's
    // second try at 50 + 10.
    EXPECT_EQ(schedule.next_event(t0 + 30ms), t0 + 60ms);
    EXPECT_EQ(schedule.next_event(t0 + 45ms), t0 + 60ms);
    schedule.tried(lan(11), t0 + 60ms);
    EXPECT_EQ(schedule.next_event(t0 + 61ms), t0 + 70ms);
    EXPECT_FALSE(schedule.finished(t0 + 69ms));
    EXPECT_TRUE(schedule.finished(t0 + 70ms));
}

TEST(ProbeSchedule, OneTryIsTheWindowAlone) {
    // With a single try the back-off of 100 ms plays no part: sent at 0 ms, the address is
    // finished when the 30 ms window ends.
    probe_schedule schedule(std::vector<std::uint32_t>{lan(10)}, probe_timing{1, 100ms, 30ms});
    played result = play(schedule, {});
    EXPECT_EQ(result.tries[lan(10)].size(), 1u);
    EXPECT_EQ(result.finished, 30ms);
}

TEST(ProbeSchedule, AKnownDeviceIsAskedByUnicastThenByBroadcastAndAQuietAddressOnce) {
    const detector::mac_address phone = detector_test::mac("02:00:5e:10:00:05");
    detector::probe_target known, quiet, plain;
    known.ip = lan(10);
    known.device = phone;
    known.unicast_tries = 2;
    quiet.ip = lan(11);
    // A count set on the target replaces the one in the timing; plain sets none and gets the
    // schedule's three tries.
    quiet.tries = 1;
    plain.ip = lan(12);
    probe_schedule schedule({known, quiet, plain}, probe_timing{3, 100ms, 200ms});
    std::vector<std::optional<detector::mac_address>> sent_to;
    for (std::chrono::milliseconds now = 0ms; !schedule.finished(t0 + now); ++now)
        if (std::optional<std::uint32_t> ip = schedule.due(t0 + now)) {
            // The destination has to be read before tried is called, because it depends on how
            // many tries have gone out: the phone's MAC for the first two, then none.
            if (*ip == lan(10)) sent_to.push_back(schedule.unicast_to(*ip));
            schedule.tried(*ip, t0 + now);
        }
    using macs = std::vector<std::optional<detector::mac_address>>;
    EXPECT_EQ(sent_to, (macs{phone, phone, std::nullopt})) << "unicast, then the broadcast";
    EXPECT_EQ(schedule.tries_sent(), 3u + 1u + 3u);
    EXPECT_EQ(schedule.unicast_sent(), 2u);
}

TEST(QuietAddresses, AnAddressUnheardForKPassesGetsOneTryUnlessAnAnswerIsExpected) {
    detector::quiet_addresses quiet(3);
    const std::vector<std::uint32_t> asked = {lan(10), lan(11)};
    struct row {
        int pass;
        bool heard_11;
        int tries_10, tries_10_expected, tries_11;
    } rows[] = {
        {1, false, 3, 3, 3},  // the first pass after start: everyone all of them
        {2, false, 3, 3, 3},
        {3, true, 3, 3, 3},
        {4, false, 1, 3, 3},  // .10 quiet in 3 passes; .11 heard in the last ones
        {5, false, 1, 3, 3},
        {6, false, 1, 3, 3},
        {7, false, 1, 3, 1},
    };
    // The tries are asked for before the pass is recorded, so each row depends on earlier passes
    // alone. .11 is heard in pass 3 and silent in 4, 5 and 6, so pass 7 is the first to give it a
    // single try.
    for (const row &r : rows) {
        EXPECT_EQ(quiet.tries_for(lan(10), false, 3), r.tries_10) << "pass " << r.pass;
        // Expecting an answer restores the full number of tries, however long the address has been
        // quiet.
        EXPECT_EQ(quiet.tries_for(lan(10), true, 3), r.tries_10_expected) << "pass " << r.pass;
        EXPECT_EQ(quiet.tries_for(lan(11), false, 3), r.tries_11) << "pass " << r.pass;
        std::set<std::uint32_t> heard;
        if (r.heard_11) heard.insert(lan(11));
        quiet.record_pass(asked, heard);
    }
}

TEST(CheapestSweep, TheCheapestWayToAskEveryAddressOnce) {
    using detector::sweep_method;
    struct row {
        const char *what;
        std::size_t in_range, beyond;
        bool own;
        long long pacing_us;
        sweep_method method;
        long long cost_us;
    } rows[] = {
        {"a /24 at 2 ms", 253, 0, true, 2000, sweep_method::own, 506000},
        {"a /24 at 3 ms: the same cost, own", 254, 0, true, 3000, sweep_method::own, 762000},
        {"a /24 at 4 ms", 253, 0, true, 4000, sweep_method::subnet_scan, 762000},
        {"a /22 at 4 ms: the rest by own requests", 256, 700, true, 4000, sweep_method::subnet_scan,
         762000 + 700 * 4000},
        {"no own socket, few devices", 10, 0, false, 2000, sweep_method::candidate_scan, 200000},
        {"no own socket, a /24", 253, 0, false, 2000, sweep_method::subnet_scan, 762000},
        {"nothing in the scan's span", 0, 5, true, 20000, sweep_method::own, 100000},
    };
    for (const row &r : rows) {
        // Own requests cost their number times the pacing: 253 x 2000 = 506000 µs. The subnet scan
        // costs 762000, which is 254 x 3000, whatever the pacing, so own requests win at 2 ms, win
        // the tie at 3 ms and lose at 4 ms. Addresses beyond the scan's span add their own pacing:
        // 762000 + 700 x 4000 is still below 956 x 4000.
        detector::sweep_choice choice = detector::cheapest_sweep(
            r.in_range, r.beyond, 254, r.own, std::chrono::microseconds(r.pacing_us));
        EXPECT_EQ(choice.method, r.method) << r.what;
        EXPECT_EQ(choice.cost.count(), r.cost_us) << r.what;
    }
}

TEST(SweepOrder, EveryAddressOfTheSubnetOnceTheUnnamedFirst) {
    const detector::lan_subnet subnet = detector_test::router_subnet();
    std::vector<detector::candidate> named = {{{}, lan(20), {}}, {{}, lan(7), {}}};
    std::vector<std::uint32_t> order = detector::sweep_order(named, subnet);
    ASSERT_EQ(order.size(), 253u) << ".2 to .254";
    EXPECT_EQ(order.front(), lan(2));
    // The named addresses close the sweep in the order they were given, .20 before .7, not sorted
    // by number.
    EXPECT_EQ(order[order.size() - 2], lan(20));
    EXPECT_EQ(order.back(), lan(7));
    EXPECT_EQ(std::set<std::uint32_t>(order.begin(), order.end()).size(), 253u);
    // The network address, the router itself and the broadcast address are not asked.
    for (std::uint32_t ip : {lan(0), lan(1), lan(255)})
        EXPECT_EQ(std::count(order.begin(), order.end(), ip), 0) << ip;
    EXPECT_EQ(subnet.subnet_scan_requests(), 254u) << ".0 and .2 to .254";

    // A /16: the first 256 addresses, and the named ones beyond them.
    detector::lan_subnet wide = subnet;
    wide.netmask = 0xFFFF0000u;
    const std::uint32_t far = (198u << 24) | (51u << 16) | (7u << 8) | 9;
    order = detector::sweep_order({{{}, far, {}}}, wide);
    EXPECT_EQ(order.size(), 255u + 1) << "198.51.0.1 to 198.51.0.255, and the named one";
    EXPECT_EQ(order.back(), far);
    EXPECT_EQ(wide.subnet_scan_requests(), 256u) << "the network address too";
}

}  // namespace
