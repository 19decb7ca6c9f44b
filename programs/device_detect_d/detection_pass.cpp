// SPDX-License-Identifier: MIT
#include "detection_pass.h"

#include <chrono>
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
        text_ += step + std::string(" ") + std::to_string(spent / 1000) + "." +
                 std::to_string(spent / 100 % 10) + " ms";
        last_ = now;
    }
    const std::string &text() const { return text_; }

private:
    std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
    std::string text_;
};

// Probing: the candidates, then the sweep. Without the interface or the listener nothing is
// heard, and every device misses the pass. False when a stop request cut it short.
bool probing(long number, const options &settings, const lan_interface &lan,
             const device_sources &sources, arp_listener &listener,
             const std::vector<attached_device> &attached,
             const std::function<bool()> &stop_requested, probing_report &report,
             step_clock &clock) {
    std::string error;
    if (!listener.listening_on(lan.index, lan.subnet) &&
        !listener.start(lan.index, lan.subnet, error)) {
        log_line(log_level::error, "pass %ld: cannot listen on %s: %s", number,
                 settings.interface.c_str(), error.c_str());
        return !stop_requested();
    }
    listener.forget();
    const std::vector<candidate> named = probe_list(
        library_candidates(settings.interface, settings.lease_file), sources, attached, lan.subnet);
    clock.mark("candidates");
    const bool done = probe_sweep(settings, lan, sweep_order(named, lan.subnet), listener,
                                  stop_requested, report);
    clock.mark("sweep");
    return done;
}

void log_changes(const pass_changes &changes, const br_device_info_table &table, int missed_limit) {
    for (const attached_device &device : changes.joined) {
        std::string name;
        for (std::size_t i = 0; i < static_cast<std::size_t>(table.count); ++i)
            if (std::equal(device.mac.begin(), device.mac.end(), table.devices[i].mac))
                name = table.devices[i].name;
        log_line(log_level::info, "joined: %s %s%s%s", mac_text(device.mac).c_str(),
                 ipv4_text(device.ip).c_str(), name.empty() ? "" : " ", name.c_str());
    }
    for (const attached_device &device : changes.left)
        log_line(log_level::info, "left: %s %s (no answer in %d passes)",
                 mac_text(device.mac).c_str(), ipv4_text(device.ip).c_str(), missed_limit);
    for (const address_conflict &conflict : changes.conflicts) {
        std::string macs;
        for (const mac_address &mac : conflict.macs) {
            if (!macs.empty()) macs += ' ';
            macs += mac_text(mac);
        }
        log_line(log_level::warning,
                 "%s is answered by %zu MACs (an address conflict): %s; each keeps its record, "
                 "marked",
                 ipv4_text(conflict.ip).c_str(), conflict.macs.size(), macs.c_str());
    }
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

pass_outcome run_pass(long number, pass_reason reason, const options &settings, inventory &devices,
                      arp_listener &listener, const std::function<bool()> &stop_requested) {
    const auto started = std::chrono::steady_clock::now();
    step_clock clock;
    pass_outcome outcome;
    device_sources sources = read_sources(settings.lease_file);
    clock.mark("sources");

    probing_report heard;
    lan_interface lan;
    std::string error;
    if (!query_lan_interface(settings.interface, lan, error))
        log_line(log_level::error, "pass %ld: %s; nothing can answer", number, error.c_str());
    else if (!probing(number, settings, lan, sources, listener, devices.devices(), stop_requested,
                      heard, clock))
        return outcome;

    std::map<mac_address, std::uint32_t> lease_addresses;
    for (const auto &[mac, lease] : sources.leases) lease_addresses.emplace(mac, lease.ip);
    const pass_changes changes = devices.record_pass(heard.answers, lease_addresses);

    auto table = fw::zeroed_heap<br_device_info_table>();
    if (!table) {
        log_line(log_level::error, "pass %ld: no memory for the table", number);
        return outcome;
    }
    build_attached_table(devices.devices(), sources, settings.interface, *table);
    if (devices.devices().size() > BR_DEVICE_INFO_MAX)
        log_line(log_level::warning, "pass %ld: %zu devices attached, the table holds %d", number,
                 devices.devices().size(), BR_DEVICE_INFO_MAX);
    log_changes(changes, *table, settings.missed_passes);

    outcome.completed = true;
    outcome.devices = table->count;
    clock.mark("table");
    outcome.published =
        shared_br_device_detect_write_device_info_table_to_shared_momory(table.get()) == 0;
    clock.mark("publishing");
    if (!outcome.published)
        log_line(log_level::error,
                 "pass %ld: the attached-device table cannot be published "
                 "(has the detection start-up run?)",
                 number);
    feed_auto_detected(devices.devices(), sources);
    if (!feed_history(devices.devices()))
        log_line(log_level::warning, "pass %ld: the historical table cannot be written", number);
    clock.mark("feeding");
    log_line(log_level::debug, "pass %ld steps: %s", number, clock.text().c_str());

    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started);
    log_line(log_level::info,
             "pass %ld (%s): %d devices, %zu joined, %zu left; %s to %zu addresses, %zu answered: "
             "%zu requests, %zu of them again; %lld ms",
             number, reason_name(reason), outcome.devices, changes.joined.size(),
             changes.left.size(), sweep_method_name(heard.method), heard.addresses, heard.answered,
             heard.requests, heard.retries, static_cast<long long>(elapsed.count()));
    return outcome;
}

}  // namespace detector
