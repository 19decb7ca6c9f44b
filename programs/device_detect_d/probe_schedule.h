// SPDX-License-Identifier: MIT
// The tries of one pass, and how they go out.
//
// Every address of the pass is asked up to `tries` times. A try that gets no answer is followed
// by the next one `backoff` later, the wait doubling after each; an address is done once it has
// answered, or once its last try has waited `window` for the answer. Retries that are due go
// out before new first tries, so the back-off holds however long the sweep is, and the retries
// of the addresses asked first are sent while the sweep goes on.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace detector {

struct probe_timing {
    int tries = 3;
    std::chrono::milliseconds backoff{100};
    std::chrono::milliseconds window{200};
};

class probe_schedule {
public:
    using clock = std::chrono::steady_clock;

    // `addresses` in the order of their first tries; each once.
    probe_schedule(const std::vector<std::uint32_t> &addresses, const probe_timing &timing);

    // The address whose try is due at `now`: the retry due longest, else the next first try of
    // an address that has not answered. None when nothing is due.
    std::optional<std::uint32_t> due(clock::time_point now) const;
    // A try of `address` went out at `now`.
    void tried(std::uint32_t address, clock::time_point now);
    // An answer from `address` (one the schedule does not hold is ignored).
    void answered(std::uint32_t address);

    // When something next happens without an answer: a try falls due, or the last window ends.
    // Only meaningful while not finished.
    clock::time_point next_event() const;
    // Every address has answered or waited out the window of its last try.
    bool finished(clock::time_point now) const;

    // The addresses that have not answered (in the order of their first tries).
    std::vector<std::uint32_t> unanswered() const;
    std::size_t tries_sent() const { return tries_sent_; }
    std::size_t retries_sent() const { return retries_sent_; }

private:
    struct entry {
        std::uint32_t address = 0;
        int tries = 0;
        bool answered = false;
        clock::time_point next{};  // after a try: when the next one is due, or the window ends
    };

    const entry *first_due_retry(clock::time_point now) const;
    std::size_t next_first_try() const;

    probe_timing timing_;
    std::vector<entry> entries_;
    std::map<std::uint32_t, std::size_t> index_;
    std::size_t tries_sent_ = 0, retries_sent_ = 0;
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
