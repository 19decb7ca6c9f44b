// SPDX-License-Identifier: MIT
#include "probing.h"

#include <algorithm>
#include <string>

#include "common/pause.h"
#include "fwshared.h"
#include "log.h"
#include "sources.h"

namespace detector {
namespace {

using clock = probe_schedule::clock;

// The longest the loop sleeps before it looks at a stop request again.
constexpr std::chrono::milliseconds stop_check{20};

probe_timing timing_of(const options &settings) {
    return {settings.tries, std::chrono::milliseconds(settings.backoff_ms),
            std::chrono::milliseconds(settings.listen_ms)};
}

// Takes into the schedule whoever the listener heard since `seen`.
void take_answers(const arp_listener &listener, std::size_t &seen, probe_schedule &schedule) {
    for (std::uint32_t ip : listener.heard_since(seen)) schedule.answered(ip);
}

// One try to each address through the library's candidate scan (20 ms apart); false when it
// could not prepare the interface.
bool library_candidate_scan(const std::vector<std::uint32_t> &addresses, const options &settings) {
    std::vector<candidate> list;
    for (std::uint32_t ip : addresses) list.push_back({{}, ip, {}});
    if (probe(list, settings.interface)) return true;
    log_line(log_level::error, "the candidate scan could not prepare %s",
             settings.interface.c_str());
    return false;
}

// The first tries through one of the library's scans, when that is the cheapest way.
void library_first_round(sweep_method method, const options &settings, const lan_interface &lan,
                         const std::vector<probe_target> &order, probe_schedule &schedule,
                         probing_report &report) {
    std::vector<std::uint32_t> asked;
    for (const probe_target &target : order)
        if (method == sweep_method::candidate_scan || lan.subnet.in_subnet_scan(target.ip))
            asked.push_back(target.ip);
    if (method == sweep_method::subnet_scan) {
        if (shared_br_device_detect_trigger_lan_arping_scan(settings.interface.c_str()) != 0)
            log_line(log_level::error, "the subnet scan could not prepare %s",
                     settings.interface.c_str());
        report.requests += lan.subnet.subnet_scan_requests();
    } else {
        library_candidate_scan(asked, settings);
        report.requests += asked.size();
    }
    const clock::time_point done = clock::now();
    for (std::uint32_t ip : asked) schedule.tried(ip, done);
}

// Every try due now, in one batch (when the own socket cannot send).
std::vector<std::uint32_t> due_batch(probe_schedule &schedule, clock::time_point now) {
    std::vector<std::uint32_t> batch;
    while (std::optional<std::uint32_t> ip = schedule.due(now)) {
        batch.push_back(*ip);
        schedule.tried(*ip, now);
    }
    return batch;
}

}  // namespace

const char *sweep_method_name(sweep_method method) {
    // In the order of sweep_method.
    constexpr const char *names[] = {"own requests", "subnet scan", "candidate scan"};
    return names[static_cast<int>(method)];
}

bool probe_sweep(const options &settings, const lan_interface &lan,
                 const std::vector<probe_target> &order, arp_listener &listener,
                 const std::function<bool()> &stop_requested, probing_report &report) {
    probe_schedule schedule(order, timing_of(settings));
    std::size_t seen = 0, in_scan = 0;
    for (const probe_target &target : order)
        in_scan += lan.subnet.in_subnet_scan(target.ip) ? 1 : 0;
    const std::chrono::microseconds pacing_interval(settings.pacing_ms * 1000LL);
    const sweep_choice choice = cheapest_sweep(
        in_scan, order.size() - in_scan, lan.subnet.subnet_scan_requests(), true, pacing_interval);
    report.method = choice.method;
    report.addresses = order.size();
    if (choice.method != sweep_method::own)
        library_first_round(choice.method, settings, lan, order, schedule, report);

    fw::pacer pacing(pacing_interval.count());
    bool own_can_send = true;
    for (;;) {
        if (stop_requested()) return false;
        take_answers(listener, seen, schedule);
        const clock::time_point now = clock::now();
        if (schedule.finished(now)) break;
        if (!own_can_send) {
            if (std::vector<std::uint32_t> batch = due_batch(schedule, now); !batch.empty()) {
                // Nothing can be sent at all (the interface went away): the pass takes what it
                // heard.
                if (!library_candidate_scan(batch, settings)) break;
                report.requests += batch.size();
                continue;
            }
        } else if (std::optional<std::uint32_t> ip = schedule.due(now)) {
            pacing.pause();
            // Counted from the start of each send: on a wide bridge one broadcast takes the
            // kernel a millisecond or more, and the frames still leave a pacing interval apart.
            pacing.event();
            std::string error;
            if (listener.send_request(*ip, error, schedule.unicast_to(*ip))) {
                schedule.tried(*ip, clock::now());
                ++report.requests;
            } else {
                log_line(log_level::error,
                         "cannot send on %s (%s): the library's candidate scan asks the rest",
                         settings.interface.c_str(), error.c_str());
                own_can_send = false;
            }
            continue;
        }
        listener.wait_for_news(seen, std::min(schedule.next_event(now), now + stop_check));
    }
    report.retries = schedule.retries_sent();
    report.unicast = schedule.unicast_sent();
    report.answered = order.size() - schedule.unanswered().size();
    report.answers = listener.answers();
    return true;
}

}  // namespace detector
