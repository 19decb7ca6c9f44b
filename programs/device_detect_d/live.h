// SPDX-License-Identifier: MIT
// Between passes the detector keeps listening, and the table follows the LAN as it changes.
//
// A frame that claims an address (an announcement, a request or a reply) from a MAC that is not
// attached there is confirmed at once: an ARP request for that address, by unicast to that MAC,
// with the pass's tries and back-off. Once it answers, it joins (or moves there) and the table
// is published with its usual feeds. A probe (from 0.0.0.0) claims nothing: the device is only
// checking the address, and it is attached once it announces or answers for it. A new MAC at an
// attached device's address marks both records and asks the old holder by unicast: silent, its
// record leaves (replaced); answering, both stay marked with the conflict warning.
//
// Many claims at once are confirmed paced like a sweep (--pacing-ms), and a publication takes in
// everything confirmed so far, at most ten a second.
#pragma once

#include <chrono>
#include <csignal>
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "common/handle.h"
#include "detection_pass.h"
#include "options.h"

namespace detector {

class live_inventory {
public:
    live_inventory(const options &settings, detector_state &state);

    // Waits for one of `signals` (blocked) until `deadline` (monotonic seconds; negative: none),
    // following the LAN meanwhile. The signal, or 0 when the deadline came first.
    int wait(const sigset_t &signals, double deadline);
    // A pass has folded in everything it heard: what was being asked is its business now.
    void pass_done();

private:
    using clock = std::chrono::steady_clock;
    using pair = std::pair<mac_address, std::uint32_t>;

    struct ask {
        mac_address mac{};
        std::uint32_t ip = 0;
        bool old_holder = false;  // false: confirming a claim; true: asking whoever held it
        mac_address claimant{};   // old_holder: the MAC that took the address
        int tries = 0;
        clock::time_point next{};  // the next try, or after the last the end of its window
        std::uint64_t mark = 0;    // what the listener had heard before the first try
    };

    void take_claims();
    void add_ask(const ask &question);
    // Answers and the asks whose last window is over; then the try due, when pacing allows.
    void settle(clock::time_point now);
    void send_due(clock::time_point now);
    void confirmed(const ask &question);
    void unanswered(const ask &question);
    void publish_if_due(clock::time_point now);
    clock::time_point next_event(clock::time_point now) const;
    void update_known();

    const options &settings_;
    detector_state &state_;
    fw::unique_fd signals_;  // signalfd of the blocked signals, made on the first wait
    std::vector<ask> asks_;
    std::set<pair> asked_, refused_;  // refused: did not answer a confirmation since the pass
    clock::time_point next_send_{}, last_publication_{};
    bool changed_ = false;
    long publications_ = 0;
};

}  // namespace detector
