// SPDX-License-Identifier: MIT
#include "probe_schedule.h"

#include <algorithm>

namespace detector {

namespace {

// Decides which address a pass asks next, how, and when the pass is over, without sending anything
// or reading a clock: the caller supplies the time and reports sends and answers. For each try it
// calls due(), then unicast_to(), and tried() only after the send, because tried() advances the
// count the other two depend on. Between passes, quiet_addresses keeps the silence counts that
// reduce an address's tries, and cheapest_sweep compares the pacing costs of the ways to send.
std::vector<probe_target> broadcast_targets(const std::vector<std::uint32_t> &addresses) {
    std::vector<probe_target> targets;
    for (std::uint32_t address : addresses) {
        probe_target target;
        target.ip = address;
        targets.push_back(target);
    }
    return targets;
}

}  // namespace

probe_schedule::probe_schedule(const std::vector<std::uint32_t> &addresses,
                               const probe_timing &timing)
    : probe_schedule(broadcast_targets(addresses), timing) {}

probe_schedule::probe_schedule(const std::vector<probe_target> &targets,
                               const probe_timing &timing)
    : timing_(timing) {
    if (timing_.tries < 1) timing_.tries = 1;
    for (const probe_target &target : targets) {
        // A repeated address keeps its first target and place. The stored index is the position
        // the entry is about to take, so entries_ must never be reordered.
        if (!index_.emplace(target.ip, entries_.size()).second) continue;
        entry e;
        e.address = target.ip;
        e.limit = target.tries < 1 ? timing_.tries : std::min(target.tries, timing_.tries);
        e.device = target.device;
        // With a limit of 3 and 2 unicast tries, the third goes by broadcast. Without a device
        // there is no MAC to ask, so the count is 0.
        e.unicast_tries = target.device ? std::clamp(target.unicast_tries, 0, e.limit) : 0;
        entries_.push_back(e);
    }
}

std::optional<mac_address> probe_schedule::unicast_to(std::uint32_t address) const {
    auto found = index_.find(address);
    if (found == index_.end()) return std::nullopt;
    const entry &e = entries_[found->second];
    if (e.tries < e.unicast_tries) return e.device;
    return std::nullopt;
}

const probe_schedule::entry *probe_schedule::first_due_retry(clock::time_point now) const {
    const entry *due = nullptr;
    for (const entry &e : entries_) {
        // Entries not yet tried are left to next_first_try(). The strict comparison below lets the
        // earlier entry win when two fall due together.
        if (e.answered || e.tries == 0 || e.tries >= e.limit || e.next > now) continue;
        if (!due || e.next < due->next) due = &e;
    }
    return due;
}

std::size_t probe_schedule::next_first_try() const {
    std::size_t i = 0;
    while (i < entries_.size() && (entries_[i].answered || entries_[i].tries > 0)) ++i;
    return i;
}

// Changes nothing, so it names the same address again until tried() or answered() is called.
std::optional<std::uint32_t> probe_schedule::due(clock::time_point now) const {
    if (const entry *retry = first_due_retry(now)) return retry->address;
    if (std::size_t first = next_first_try(); first < entries_.size())
        return entries_[first].address;
    return std::nullopt;
}

// With 3 tries, a back-off of 100 ms and a window of 200 ms, an address first asked at 0 is asked
// again at 100 and 300 and is over at 500.
void probe_schedule::tried(std::uint32_t address, clock::time_point now) {
    auto found = index_.find(address);
    if (found == index_.end()) return;
    entry &e = entries_[found->second];
    ++tries_sent_;
    if (e.tries > 0) ++retries_sent_;
    // Tested before the count goes up, so it matches what unicast_to() said for this same try.
    if (e.tries < e.unicast_tries) ++unicast_sent_;
    ++e.tries;
    // The wait after try k: backoff x 2^(k-1) before the next (doubling five times at most), the
    // window after the last.
    e.next = now + (e.tries >= e.limit ? timing_.window
                                             : timing_.backoff * (1 << std::min(e.tries - 1, 5)));
}

void probe_schedule::answered(std::uint32_t address) {
    auto found = index_.find(address);
    if (found == index_.end()) return;
    entries_[found->second].answered = true;
}

probe_schedule::clock::time_point probe_schedule::next_event(clock::time_point now) const {
    if (next_first_try() < entries_.size()) return now;
    clock::time_point next = clock::time_point::max();
    for (const entry &e : entries_) {
        // Leaving out finished entries keeps their past times from making the caller's wait return
        // at once. If nothing is left to wait for, the result is time_point::max().
        const bool over = e.tries >= e.limit && e.next <= now;
        if (!e.answered && e.tries > 0 && !over) next = std::min(next, e.next);
    }
    return next;
}

bool probe_schedule::finished(clock::time_point now) const {
    if (next_first_try() < entries_.size()) return false;
    for (const entry &e : entries_)
        if (!e.answered && (e.tries < e.limit || e.next > now)) return false;
    return true;
}

std::vector<std::uint32_t> probe_schedule::unanswered() const {
    std::vector<std::uint32_t> list;
    for (const entry &e : entries_)
        if (!e.answered) list.push_back(e.address);
    return list;
}

int quiet_addresses::tries_for(std::uint32_t ip, bool expected, int tries) const {
    if (expected) return tries;
    auto found = quiet_.find(ip);
    return found != quiet_.end() && found->second >= limit_ ? 1 : tries;
}

void quiet_addresses::record_pass(const std::vector<std::uint32_t> &asked,
                                  const std::set<std::uint32_t> &heard) {
    // Built anew, so an address that was heard, or not asked in this pass, starts again from zero.
    std::map<std::uint32_t, int> next;
    for (std::uint32_t ip : asked)
        if (!heard.count(ip)) {
            auto found = quiet_.find(ip);
            // Capped at the limit, which is all tries_for() compares with, so the count cannot
            // grow without bound.
            next[ip] = std::min(limit_, (found == quiet_.end() ? 0 : found->second) + 1);
        }
    quiet_ = std::move(next);
}

sweep_choice cheapest_sweep(std::size_t in_scan_range, std::size_t beyond, std::size_t scan_span,
                            bool own_can_send, std::chrono::microseconds own_pacing) {
    const std::chrono::microseconds per_address =
        own_can_send ? std::min(own_pacing, candidate_scan_pacing) : candidate_scan_pacing;
    const sweep_method by_address = own_can_send && own_pacing <= candidate_scan_pacing
                                        ? sweep_method::own
                                        : sweep_method::candidate_scan;
    const auto count = [](std::size_t n) { return static_cast<std::chrono::microseconds::rep>(n); };
    // For 254 addresses in scan range, own requests 2 ms apart cost 508 ms against 762 ms for the
    // subnet scan and win; at 5 ms they cost 1270 ms and the subnet scan wins.
    sweep_choice each{by_address, per_address * count(in_scan_range + beyond)};
    if (in_scan_range == 0) return each;
    sweep_choice subnet{sweep_method::subnet_scan,
                        subnet_scan_pacing * count(scan_span) + per_address * count(beyond)};
    // On equal cost the addresses are asked one by one.
    return subnet.cost < each.cost ? subnet : each;
}

}  // namespace detector
