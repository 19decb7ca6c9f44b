// SPDX-License-Identifier: MIT
#include "detection_pass.h"

#include <chrono>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "arp_listener.h"
#include "candidates.h"
#include "probing.h"
#include "common/heap.h"
#include "lan_interface.h"
#include "log.h"
#include "records.h"
#include "sources.h"

namespace detector {
namespace {

// Carries out a detection pass: run_pass reads the sources, queries the interface, has `probing`
// sweep the LAN, folds the answers into the inventory and publishes the result. The inventory is
// updated before publishing, because the table is built from it, and the changes are logged from
// inside publish, once the table can supply names. A stop during probing returns before the
// inventory is touched, so a partial sweep never counts as a missed pass. publish and log_conflict
// also stand on their own for changes between passes.
const char *reason_name(pass_reason reason) {
    switch (reason) {
    case pass_reason::start: return "start";
    case pass_reason::request: return "request";
    case pass_reason::timer: return "timer";
    }
    return "?";
}

// Where a pass spends its time, for the debug log: each mark closes the step since the last one.
class step_clock {
public:
    void mark(const char *step) {
        const auto now = std::chrono::steady_clock::now();
        const auto spent =
            std::chrono::duration_cast<std::chrono::microseconds>(now - last_).count();
        if (!text_.empty()) text_ += ", ";
        // Whole milliseconds and one digit cut off, not rounded: 12345 microseconds give 12 and
        // 123 % 10 = 3, so "12.3 ms".
        text_ += step + std::string(" ") + std::to_string(spent / 1000) + "." +
                 std::to_string(spent / 100 % 10) + " ms";
        last_ = now;
    }
    const std::string &text() const { return text_; }

private:
    // Set at construction, so the first mark measures from there.
    std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
    std::string text_;
};

// How each address of the sweep is asked: a device attached alone at its address by unicast
// first, the last of its tries by broadcast; an address quiet for passes that nothing names,
// once.
std::vector<probe_target> sweep_targets(const std::vector<std::uint32_t> &order,
                                        const std::vector<candidate> &named,
                                        const std::vector<attached_device> &attached,
                                        const quiet_addresses &quiet, int tries) {
    std::set<std::uint32_t> expected;
    for (const candidate &entry : named) expected.insert(entry.ip);
    // A list for each address, since devices in a conflict share one. Unicast to one of them would
    // leave the others unasked, so only a sole holder gets it below.
    std::map<std::uint32_t, std::vector<mac_address>> holders;
    for (const attached_device &device : attached) holders[device.ip].push_back(device.mac);
    std::vector<probe_target> targets;
    for (std::uint32_t ip : order) {
        probe_target target;
        target.ip = ip;
        // An address in `named` is passed as expected, which keeps it apart from those that
        // nothing names.
        target.tries = quiet.tries_for(ip, expected.count(ip) != 0, tries);
        if (auto held = holders.find(ip); held != holders.end() && held->second.size() == 1) {
            target.device = held->second.front();
            // Three tries give two by unicast and the last by broadcast. A single try gives 0, so
            // it goes out by broadcast, which a device with a changed MAC can hear too.
            target.unicast_tries = tries > 1 ? tries - 1 : 0;
        }
        targets.push_back(target);
    }
    return targets;
}

// Probing: the candidates, then the sweep. Without the interface or the listener nothing is
// heard, and every device misses the pass. False when a stop request cut it short.
bool probing(long number, const options &settings, const lan_interface &lan,
             const device_sources &sources, detector_state &state,
             const std::function<bool()> &stop_requested, probing_report &report,
             step_clock &clock) {
    arp_listener &listener = state.listener;
    // A reference into the inventory, usable throughout because nothing here changes the devices;
    // record_pass does so after this function has returned.
    const std::vector<attached_device> &attached = state.devices.devices();
    std::string error;
    // start is called only when the listener kept from the last pass does not fit this interface
    // and subnet, or has failed.
    if (!listener.listening_on(lan.index, lan.subnet) &&
        !listener.start(lan.index, lan.subnet, error)) {
        log_line(log_level::error, "pass %ld: cannot listen on %s: %s", number,
                 settings.interface.c_str(), error.c_str());
        // True lets the pass go on with an empty report, so the devices are counted as missing; a
        // stop request still ends it.
        return !stop_requested();
    }
    // Must come before the first request: answers left from the last pass would otherwise make a
    // silent device look present.
    listener.forget();
    const std::vector<candidate> named = probe_list(
        library_candidates(settings.interface, settings.lease_file), sources, attached, lan.subnet);
    clock.mark("candidates");
    const std::vector<std::uint32_t> order = sweep_order(named, lan.subnet);
    const bool done = probe_sweep(settings, lan,
                                  sweep_targets(order, named, attached, state.quiet, settings.tries),
                                  listener, stop_requested, report);
    clock.mark("sweep");
    // A sweep cut short has not given each address its tries, so its silence is not entered in the
    // quiet record.
    if (done) {
        std::set<std::uint32_t> heard;
        // Reduced to addresses, since the quiet record is kept by address and two MACs answering
        // for one count once.
        for (const arp_answer &answer : report.answers) heard.insert(answer.ip);
        state.quiet.record_pass(order, heard);
    }
    return done;
}

// Runs as publish's `built` callback, so `table` is filled but not yet shared. Each joined or left
// device and each conflict goes to both the log and the feed; devices with several addresses go to
// the log alone.
void log_changes(const pass_changes &changes, const br_device_info_table &table, int missed_limit,
                 change_feed &feed) {
    for (const attached_device &device : changes.joined) {
        std::string name;
        // Compares by MAC, as the table's order need not match the inventory's. A device without a
        // row, for instance when more are attached than the table holds, is logged without a name.
        for (std::size_t i = 0; i < static_cast<std::size_t>(table.count); ++i)
            if (std::equal(device.mac.begin(), device.mac.end(), table.devices[i].mac))
                name = table.devices[i].name;
        log_line(log_level::info, "joined: %s %s%s%s", mac_text(device.mac).c_str(),
                 ipv4_text(device.ip).c_str(), name.empty() ? "" : " ", name.c_str());
        feed.send({change_event::kind::joined, {device.mac}, {device.ip}});
    }
    for (const attached_device &device : changes.left) {
        log_line(log_level::info, "left: %s %s (no answer in %d passes)",
                 mac_text(device.mac).c_str(), ipv4_text(device.ip).c_str(), missed_limit);
        feed.send({change_event::kind::left, {device.mac}, {device.ip}});
    }
    for (const address_conflict &conflict : changes.conflicts) log_conflict(conflict, feed);
    for (const multi_address_device &device : changes.multi_address) {
        std::string addresses;
        for (std::uint32_t ip : device.addresses) {
            if (!addresses.empty()) addresses += ' ';
            addresses += ipv4_text(ip);
        }
        log_line(log_level::warning,
                 "%s answers for %zu addresses (a repeater or proxy ARP?): one record with %s; "
                 "addresses: %s",
                 mac_text(device.mac).c_str(), device.addresses.size(),
                 ipv4_text(device.chosen_ip).c_str(), addresses.c_str());
    }
}

}  // namespace

// The feed gets the MACs in the order of the log line, with the conflict's address as the single
// entry of `addresses`.
void log_conflict(const address_conflict &conflict, change_feed &feed) {
    std::string macs;
    for (const mac_address &mac : conflict.macs) {
        if (!macs.empty()) macs += ' ';
        macs += mac_text(mac);
    }
    log_line(log_level::warning,
             "%s is answered by %zu MACs (an address conflict): %s; each keeps its record, marked",
             ipv4_text(conflict.ip).c_str(), conflict.macs.size(), macs.c_str());
    feed.send({change_event::kind::conflict, conflict.macs, {conflict.ip}});
}

publication publish(const std::vector<attached_device> &devices, device_sources &sources,
                    const options &settings, const char *what,
                    const std::function<void(const br_device_info_table &)> &built) {
    publication outcome;
    auto table = fw::zeroed_heap<br_device_info_table>();
    if (!table) {
        log_line(log_level::error, "%s: no memory for the table", what);
        // Returns with `built` false before the callback and the feeds, so nothing is logged as a
        // change or written to the other tables.
        return outcome;
    }
    build_attached_table(devices, sources, settings.interface, *table);
    if (devices.size() > BR_DEVICE_INFO_MAX)
        log_line(log_level::warning, "%s: %zu devices attached, the table holds %d", what,
                 devices.size(), BR_DEVICE_INFO_MAX);
    // Called before the table is shared, so changes are reported even when publishing fails.
    if (built) built(*table);
    outcome.built = true;
    outcome.devices = table->count;
    outcome.published =
        shared_br_device_detect_write_device_info_table_to_shared_momory(table.get()) == 0;
    if (!outcome.published)
        log_line(log_level::error,
                 "%s: the attached-device table cannot be published "
                 "(has the detection start-up run?)",
                 what);
    // The auto-detected and historical tables are fed from `devices`, not from the shared table,
    // so a failed publication does not hold them back.
    feed_auto_detected(devices, sources);
    if (!feed_history(devices))
        log_line(log_level::warning, "%s: the historical table cannot be written", what);
    return outcome;
}

// The order of steps matters: sources first, since probing needs the leases, then the answers into
// the inventory, then publication from it.
pass_outcome run_pass(long number, pass_reason reason, const options &settings,
                      detector_state &state, const std::function<bool()> &stop_requested) {
    inventory &devices = state.devices;
    const auto started = std::chrono::steady_clock::now();
    step_clock clock;
    pass_outcome outcome;
    device_sources sources = read_sources(settings.lease_file);
    clock.mark("sources");

    probing_report heard;
    lan_interface lan;
    std::string error;
    // Without the interface, probing is skipped and `heard` stays empty. The pass still goes on,
    // so each attached device gains a miss and leaves once it reaches the limit.
    if (!query_lan_interface(settings.interface, lan, error))
        log_line(log_level::error, "pass %ld: %s; nothing can answer", number, error.c_str());
    else if (!probing(number, settings, lan, sources, state, stop_requested, heard, clock))
        return outcome;

    std::map<mac_address, std::uint32_t> lease_addresses;
    // record_pass needs only the leased address of each MAC, to choose among several that
    // answered.
    for (const auto &[mac, lease] : sources.leases) lease_addresses.emplace(mac, lease.ip);
    const pass_changes changes = devices.record_pass(heard.answers, lease_addresses);

    const std::string what = "pass " + std::to_string(number);
    // devices() is read after record_pass, so the table shows this pass's joins and leaves.
    const publication done = publish(devices.devices(), sources, settings, what.c_str(),
                                     [&](const br_device_info_table &table) {
                                         log_changes(changes, table, settings.missed_passes, state.feed);
                                     });
    // Out of memory also leaves `completed` false, like a stop request, but here the inventory
    // already holds this pass's answers.
    if (!done.built) return outcome;
    outcome.completed = true;
    outcome.devices = done.devices;
    // Can be false in a completed pass, when the table was built but could not be shared.
    outcome.published = done.published;
    clock.mark("publishing and feeding");
    log_line(log_level::debug, "pass %ld steps: %s", number, clock.text().c_str());

    // Counted from before the sources were read, so it covers the whole pass and not just the
    // sweep.
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started);
    log_line(log_level::info,
             "pass %ld (%s): %d devices, %zu joined, %zu left; %s to %zu addresses, %zu answered: "
             "%zu requests (%zu by unicast), %zu of them again; %lld ms",
             number, reason_name(reason), outcome.devices, changes.joined.size(),
             changes.left.size(), sweep_method_name(heard.method), heard.addresses, heard.answered,
             heard.requests, heard.unicast, heard.retries, static_cast<long long>(elapsed.count()));
    return outcome;
}

}  // namespace detector
