// SPDX-License-Identifier: MIT
// The tries of one pass, and how they go out.
//
// Every address of the pass is asked up to `tries` times. A try that gets no answer is followed
// by the next one `backoff` later, the wait doubling after each; an address is done once it has
// answered, or once its last try has waited `window` for the answer. Retries that are due go
// out before new first tries, so the back-off holds however long the sweep is, and the retries
// of the addresses asked first are sent while the sweep goes on.
//
// An address can have fewer tries than the others (one that has been quiet for passes), and a
// device the detector knows is asked by unicast to its MAC first: one device hears it, not the
// whole LAN. Its tries after the unicast ones go by broadcast, which also finds a new holder of
// the address.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "device.h"

namespace detector {

struct probe_timing {
    int tries = 3;
    std::chrono::milliseconds backoff{100};
    std::chrono::milliseconds window{200};
};

// One address of a pass and how it is asked.
struct probe_target {
    std::uint32_t ip = 0;
    int tries = 0;                      // 0: the timing's; never more than the timing's
    std::optional<mac_address> device;  // its first tries go to this MAC alone
    int unicast_tries = 0;              // how many (at most `tries`)
};

class probe_schedule {
public:
    using clock = std::chrono::steady_clock;

    // `addresses` in the order of their first tries; each once.
    probe_schedule(const std::vector<std::uint32_t> &addresses, const probe_timing &timing);
    probe_schedule(const std::vector<probe_target> &targets, const probe_timing &timing);

    // The address whose try is due at `now`: the retry due longest, else the next first try of
    // an address that has not answered. None when nothing is due.
    std::optional<std::uint32_t> due(clock::time_point now) const;
    // The MAC the next try of `address` goes to; none: broadcast.
    std::optional<mac_address> unicast_to(std::uint32_t address) const;
    // A try of `address` went out at `now`.
    void tried(std::uint32_t address, clock::time_point now);
    // An answer from `address` (one the schedule does not hold is ignored).
    void answered(std::uint32_t address);

    // When something next happens after `now` without an answer: a try falls due, or a last
    // window ends. An address whose tries and window are over has nothing more to come, so a
    // wait to this time always sleeps. Only meaningful while not finished.
    clock::time_point next_event(clock::time_point now) const;
    // Every address has answered or waited out the window of its last try.
    bool finished(clock::time_point now) const;

    // The addresses that have not answered (in the order of their first tries).
    std::vector<std::uint32_t> unanswered() const;
    std::size_t tries_sent() const { return tries_sent_; }
    std::size_t retries_sent() const { return retries_sent_; }
    std::size_t unicast_sent() const { return unicast_sent_; }

private:
    struct entry {
        std::uint32_t address = 0;
        int limit = 0;  // tries in all
        std::optional<mac_address> device;
        int unicast_tries = 0;
        int tries = 0;
        bool answered = false;
        clock::time_point next{};  // after a try: when the next one is due, or the window ends
    };

    const entry *first_due_retry(clock::time_point now) const;
    std::size_t next_first_try() const;

    probe_timing timing_;
    std::vector<entry> entries_;
    std::map<std::uint32_t, std::size_t> index_;
    std::size_t tries_sent_ = 0, retries_sent_ = 0, unicast_sent_ = 0;
};

// How many passes in a row each address of the sweep has gone unheard. An address quiet for
// `quiet_passes` passes is asked once a pass, unless an answer is expected from it: a broadcast
// to an empty address costs every device of the LAN a frame, and it is the retries to empty
// addresses that make most of a pass.
class quiet_addresses {
public:
    explicit quiet_addresses(int quiet_passes) : limit_(quiet_passes < 1 ? 1 : quiet_passes) {}

    // The tries for `ip` in the next pass: all of them when `expected` (attached, named by a
    // lease, the ARP cache or the module) or heard in the last passes, one otherwise. Every
    // address gets all of them until it has been quiet that long (the first passes after start).
    int tries_for(std::uint32_t ip, bool expected, int tries) const;
    // A pass asked `asked`; `heard` said whether an address was heard during it.
    void record_pass(const std::vector<std::uint32_t> &asked, const std::set<std::uint32_t> &heard);

private:
    int limit_;
    std::map<std::uint32_t, int> quiet_;  // the addresses of the last pass that were not heard
};

// How one try can go out to each address of a list, and what it costs in pacing: the library's
// subnet scan (3 ms an address, 254 of them on a /24, whoever is asked), its candidate scan
// (20 ms a device), or the detector's own packet socket (the --pacing-ms).
enum class sweep_method { own, subnet_scan, candidate_scan };

struct sweep_choice {
    sweep_method method = sweep_method::own;
    std::chrono::microseconds cost{0};
};

// The cheapest way to ask `in_scan_range` addresses that the subnet scan reaches (it asks
// `scan_span` addresses) and `beyond` others, with the own socket when `own_can_send`. What the
// subnet scan does not reach goes by the cheaper of the other two.
sweep_choice cheapest_sweep(std::size_t in_scan_range, std::size_t beyond, std::size_t scan_span,
                            bool own_can_send, std::chrono::microseconds own_pacing);

inline constexpr std::chrono::microseconds subnet_scan_pacing{3000};
inline constexpr std::chrono::microseconds candidate_scan_pacing{20000};

}  // namespace detector
