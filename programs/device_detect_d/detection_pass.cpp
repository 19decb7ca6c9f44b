#include "detection_pass.h"

#include <chrono>
#include <string>
#include <vector>

#include "arp_listener.h"
#include "candidates.h"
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

std::vector<candidate> not_heard(const std::vector<candidate> &list, const arp_listener &listener) {
    std::vector<candidate> rest;
    for (const candidate &entry : list)
        if (!listener.heard(entry.ip)) rest.push_back(entry);
    return rest;
}

std::vector<std::uint32_t> addresses_of(const std::vector<candidate> &list) {
    std::vector<std::uint32_t> addresses;
    for (const candidate &entry : list) addresses.push_back(entry.ip);
    return addresses;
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

// What the probing of one pass heard. Without the interface nothing is heard, and every device
// misses the pass.
struct probing_result {
    std::vector<arp_answer> answers;
    std::size_t probed = 0, retried = 0;
};

bool probing(long number, const options &settings, const lan_interface &lan,
             const device_sources &sources, arp_listener &listener,
             const std::vector<attached_device> &attached,
             const std::function<bool()> &stop_requested, probing_result &result,
             step_clock &clock) {
    std::string error;
    if (!listener.listening_on(lan.index, lan.subnet) &&
        !listener.start(lan.index, lan.subnet, error)) {
        log_line(log_level::error, "cannot listen on %s: %s", settings.interface.c_str(),
                 error.c_str());
        return !stop_requested();
    }
    listener.forget();
    const std::vector<candidate> candidates = probe_list(
        library_candidates(settings.interface, settings.lease_file), sources, attached, lan.subnet);
    clock.mark("candidates");
    const std::chrono::milliseconds window(settings.listen_ms);
    const bool subnet = settings.subnet_pass(number);
    if (subnet && shared_br_device_detect_trigger_lan_arping_scan(settings.interface.c_str()) != 0)
        log_line(log_level::error, "the subnet scan could not prepare %s",
                 settings.interface.c_str());
    if (subnet) clock.mark("subnet scan");
    if (stop_requested()) return false;

    // Who the subnet scan reached has answered already; the others are asked by name.
    std::vector<candidate> round = not_heard(candidates, listener);
    result.probed = round.size();
    if (!probe(round, settings.interface))
        log_line(log_level::error, "the candidate scan could not prepare %s",
                 settings.interface.c_str());
    clock.mark("candidate scan");
    // After a subnet scan the window is waited out whole: devices nobody named may still answer.
    const std::vector<std::uint32_t> expected = addresses_of(candidates);
    listener.wait(window, subnet ? nullptr : &expected, stop_requested);
    clock.mark("listening");
    if (stop_requested()) return false;

    // Weak wireless devices miss single requests: whoever is silent is asked once more.
    round = not_heard(candidates, listener);
    result.retried = round.size();
    if (!round.empty()) {
        log_line(log_level::debug, "pass %ld: asking %zu silent candidates once more", number,
                 round.size());
        probe(round, settings.interface);
        const std::vector<std::uint32_t> retried = addresses_of(round);
        listener.wait(window, &retried, stop_requested);
        clock.mark("asking again");
    }
    if (stop_requested()) return false;
    result.answers = listener.answers();
    return true;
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

    probing_result heard;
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
    log_line(
        log_level::info,
        "pass %ld (%s%s): %d devices, %zu joined, %zu left; %zu probed, %zu asked again; %lld ms",
        number, reason_name(reason), settings.subnet_pass(number) ? ", subnet" : "",
        outcome.devices, changes.joined.size(), changes.left.size(), heard.probed, heard.retried,
        static_cast<long long>(elapsed.count()));
    return outcome;
}

}  // namespace detector
