// SPDX-License-Identifier: MIT
#include "live.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <string>
#include <sys/signalfd.h>

#include "clock.h"
#include "log.h"
#include "sources.h"

namespace detector {
namespace {

// At most ten publications a second: a burst of joins is one table, not one per device.
constexpr std::chrono::milliseconds publication_gap{100};
// Claims being confirmed at once, and claims that were not, at most: a LAN holds 256 devices,
// and a storm of forged frames beyond that waits for the next pass (which asks everyone anyway).
constexpr std::size_t max_asks = 256;
constexpr std::size_t max_refused = 4096;
// The longest a wait sleeps without looking at the clock again (a deadline far off, a clock
// that jumped): it bounds nothing else.
constexpr std::chrono::seconds longest_sleep{60};

// The wait after try `tries` (1, 2, ...) of `limit`: as the pass's schedule has it.
std::chrono::milliseconds wait_after(int tries, int limit, const options &settings) {
    if (tries >= limit) return std::chrono::milliseconds(settings.listen_ms);
    return std::chrono::milliseconds(settings.backoff_ms) * (1 << std::min(tries - 1, 5));
}

}  // namespace

live_inventory::live_inventory(const options &settings, detector_state &state)
    : settings_(settings), state_(state) {}

void live_inventory::pass_done() {
    changed_ = false;  // the pass has published
    asks_.clear();
    asked_.clear();
    refused_.clear();
    update_known();
}

void live_inventory::update_known() {
    std::set<pair> known;
    for (const attached_device &device : state_.devices.devices())
        known.insert({device.mac, device.ip});
    state_.listener.set_known(std::move(known));
}

void live_inventory::add_ask(const ask &question) {
    if (asks_.size() >= max_asks || !asked_.insert({question.mac, question.ip}).second) return;
    asks_.push_back(question);
}

void live_inventory::take_claims() {
    for (const arp_claim &claim : state_.listener.take_claims()) {
        if (claim.what == arp_claim::kind::probe) {
            log_line(log_level::debug, "%s checks whether %s is free", mac_text(claim.mac).c_str(),
                     ipv4_text(claim.ip).c_str());
            continue;
        }
        if (state_.devices.attached(claim.mac, claim.ip) ||
            state_.devices.answers_for_several(claim.mac) || refused_.count({claim.mac, claim.ip}))
            continue;
        ask question;
        question.mac = claim.mac;
        question.ip = claim.ip;
        add_ask(question);
    }
}

void live_inventory::confirmed(const ask &question) {
    if (question.old_holder) {
        // The old holder is still there: two devices use one address.
        const std::vector<mac_address> macs = state_.devices.conflict_at(question.ip);
        if (macs.size() > 1) log_conflict({question.ip, macs}, state_.feed);
        return;
    }
    const claim_change change = state_.devices.claim(question.mac, question.ip);
    if (change.what == claim_change::kind::none) return;
    changed_ = true;
    if (change.what == claim_change::kind::moved) {
        log_line(log_level::info, "moved: %s from %s to %s", mac_text(question.mac).c_str(),
                 ipv4_text(change.old_ip).c_str(), ipv4_text(question.ip).c_str());
        state_.feed.send({change_event::kind::moved, {question.mac}, {change.old_ip, question.ip}});
    } else {
        device_sources sources = read_sources(settings_.lease_file);
        const std::string name = shown_identity(question.mac, sources).name;
        log_line(log_level::info, "joined: %s %s%s%s", mac_text(question.mac).c_str(),
                 ipv4_text(question.ip).c_str(), name.empty() ? "" : " ", name.c_str());
        state_.feed.send({change_event::kind::joined, {question.mac}, {question.ip}});
    }
    for (const mac_address &holder : change.old_holders) {
        ask old;
        old.mac = holder;
        old.ip = question.ip;
        old.old_holder = true;
        old.claimant = question.mac;
        add_ask(old);
    }
    update_known();
}

void live_inventory::unanswered(const ask &question) {
    if (!question.old_holder) {
        // A frame nobody stands by (forged, or a device gone again): not asked again before
        // the next pass.
        if (refused_.size() >= max_refused) refused_.clear();
        refused_.insert({question.mac, question.ip});
        log_line(log_level::debug, "%s did not confirm %s", mac_text(question.mac).c_str(),
                 ipv4_text(question.ip).c_str());
        return;
    }
    if (!state_.devices.replace(question.mac, question.ip)) return;
    changed_ = true;
    log_line(log_level::info, "replaced: %s %s by %s", mac_text(question.mac).c_str(),
             ipv4_text(question.ip).c_str(), mac_text(question.claimant).c_str());
    state_.feed.send(
        {change_event::kind::replaced, {question.mac, question.claimant}, {question.ip}});
    update_known();
}

void live_inventory::settle(clock::time_point now) {
    for (std::size_t i = 0; i < asks_.size();) {
        const ask question = asks_[i];
        const bool answered =
            question.tries > 0 &&
            state_.listener.answered_since(question.mac, question.ip, question.mark);
        const bool over = question.tries >= settings_.tries && question.next <= now;
        if (!answered && !over) {
            ++i;
            continue;
        }
        asks_.erase(asks_.begin() + static_cast<std::ptrdiff_t>(i));
        asked_.erase({question.mac, question.ip});
        if (answered)
            confirmed(question);
        else
            unanswered(question);
    }
}

void live_inventory::send_due(clock::time_point now) {
    if (now < next_send_) return;
    // The try due longest: retries and first tries alike, in the order they fell due.
    ask *due = nullptr;
    for (ask &question : asks_)
        if (question.tries < settings_.tries && question.next <= now &&
            (!due || question.next < due->next))
            due = &question;
    if (!due) return;
    if (due->tries == 0) due->mark = state_.listener.mark();
    std::string error;
    if (!state_.listener.send_request(due->ip, error, due->mac))
        log_line(log_level::debug, "cannot ask %s: %s", ipv4_text(due->ip).c_str(),
                 error.c_str());
    ++due->tries;
    due->next = now + wait_after(due->tries, settings_.tries, settings_);
    next_send_ = now + std::chrono::milliseconds(settings_.pacing_ms);
}

void live_inventory::publish_if_due(clock::time_point now) {
    if (!changed_ || now < last_publication_ + publication_gap) return;
    changed_ = false;
    last_publication_ = now;
    device_sources sources = read_sources(settings_.lease_file);
    const std::string what = "change " + std::to_string(++publications_);
    publish(state_.devices.devices(), sources, settings_, what.c_str());
}

live_inventory::clock::time_point live_inventory::next_event(clock::time_point now) const {
    clock::time_point next = now + longest_sleep;
    if (changed_) next = std::min(next, last_publication_ + publication_gap);
    for (const ask &question : asks_)
        next = std::min(next, question.tries < settings_.tries
                                  ? std::max(question.next, next_send_)
                                  : question.next);
    return next;
}

int live_inventory::wait(const sigset_t &signals, double deadline) {
    if (!signals_) signals_.reset(signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK));
    update_known();
    for (;;) {
        const clock::time_point now = clock::now();
        take_claims();
        settle(now);
        send_due(now);
        publish_if_due(now);

        // Everything above is done for now: sleep to the next thing that has a time.
        const clock::time_point next = next_event(clock::now());
        long long timeout_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                   next - clock::now() + std::chrono::microseconds(999))
                                   .count();
        if (deadline >= 0) {
            const double left = deadline - programs::seconds_now();
            if (left <= 0) return 0;
            timeout_ms = std::min(timeout_ms, static_cast<long long>(left * 1000) + 1);
        }
        // A descriptor of -1 (no listener, no feed) is left out by poll.
        pollfd watched[3] = {{signals_.get(), POLLIN, 0},
                             {state_.listener.news_fd(), POLLIN, 0},
                             {state_.feed.fd(), POLLIN, 0}};
        if (poll(watched, 3, static_cast<int>(std::max(0LL, timeout_ms))) < 0 && errno != EINTR)
            watched[0].revents = POLLIN;  // poll itself failed: look at the signals directly
        if (watched[2].revents) state_.feed.accept_readers();
        if (watched[0].revents || !signals_) {
            const timespec no_wait{0, 0};
            const int signal_number = sigtimedwait(&signals, nullptr, &no_wait);
            if (signal_number > 0) return signal_number;
            if (!signals_) {
                // No signalfd (out of descriptors): look for signals every 100 ms.
                const timespec short_wait{0, 100000000};
                const int later = sigtimedwait(&signals, nullptr, &short_wait);
                if (later > 0) return later;
            }
        }
    }
}

}  // namespace detector
