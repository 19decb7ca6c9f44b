// SPDX-License-Identifier: MIT
#include "probe_schedule.h"

#include <algorithm>

namespace detector {

probe_schedule::probe_schedule(const std::vector<std::uint32_t> &addresses,
                               const probe_timing &timing)
    : timing_(timing) {
    if (timing_.tries < 1) timing_.tries = 1;
    for (std::uint32_t address : addresses)
        if (index_.emplace(address, entries_.size()).second) entries_.push_back({address});
}

const probe_schedule::entry *probe_schedule::first_due_retry(clock::time_point now) const {
    const entry *due = nullptr;
    for (const entry &e : entries_) {
        if (e.answered || e.tries == 0 || e.tries >= timing_.tries || e.next > now) continue;
        if (!due || e.next < due->next) due = &e;
    }
    return due;
}

std::size_t probe_schedule::next_first_try() const {
    std::size_t i = 0;
    while (i < entries_.size() && (entries_[i].answered || entries_[i].tries > 0)) ++i;
    return i;
}

std::optional<std::uint32_t> probe_schedule::due(clock::time_point now) const {
    if (const entry *retry = first_due_retry(now)) return retry->address;
    if (std::size_t first = next_first_try(); first < entries_.size())
        return entries_[first].address;
    return std::nullopt;
}

void probe_schedule::tried(std::uint32_t address, clock::time_point now) {
    auto found = index_.find(address);
    if (found == index_.end()) return;
    entry &e = entries_[found->second];
    ++tries_sent_;
    if (e.tries > 0) ++retries_sent_;
    ++e.tries;
    // The wait after try k: backoff x 2^(k-1) before the next (doubling five times at most), the
    // window after the last.
    e.next = now + (e.tries >= timing_.tries ? timing_.window
                                             : timing_.backoff * (1 << std::min(e.tries - 1, 5)));
}

void probe_schedule::answered(std::uint32_t address) {
    auto found = index_.find(address);
    if (found == index_.end()) return;
    entries_[found->second].answered = true;
}

probe_schedule::clock::time_point probe_schedule::next_event() const {
    clock::time_point next = clock::time_point::max();
    if (next_first_try() < entries_.size()) return clock::time_point::min();
    for (const entry &e : entries_)
        if (!e.answered && e.tries > 0) next = std::min(next, e.next);
    return next;
}

bool probe_schedule::finished(clock::time_point now) const {
    if (next_first_try() < entries_.size()) return false;
    for (const entry &e : entries_)
        if (!e.answered && (e.tries < timing_.tries || e.next > now)) return false;
    return true;
}

std::vector<std::uint32_t> probe_schedule::unanswered() const {
    std::vector<std::uint32_t> list;
    for (const entry &e : entries_)
        if (!e.answered) list.push_back(e.address);
    return list;
}

sweep_choice cheapest_sweep(std::size_t in_scan_range, std::size_t beyond, std::size_t scan_span,
                            bool own_can_send, std::chrono::microseconds own_pacing) {
    const std::chrono::microseconds per_address =
        own_can_send ? std::min(own_pacing, candidate_scan_pacing) : candidate_scan_pacing;
    const sweep_method by_address = own_can_send && own_pacing <= candidate_scan_pacing
                                        ? sweep_method::own
                                        : sweep_method::candidate_scan;
    const auto count = [](std::size_t n) { return static_cast<std::chrono::microseconds::rep>(n); };
    sweep_choice each{by_address, per_address * count(in_scan_range + beyond)};
    if (in_scan_range == 0) return each;
    sweep_choice subnet{sweep_method::subnet_scan,
                        subnet_scan_pacing * count(scan_span) + per_address * count(beyond)};
    return subnet.cost < each.cost ? subnet : each;
}

}  // namespace detector
