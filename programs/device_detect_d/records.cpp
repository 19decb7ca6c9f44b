// SPDX-License-Identifier: MIT
#include "records.h"

#include <cstring>

#include "attached_marks.h"
#include "common/render/widths.h"

namespace detector {
namespace {

// Merges what several tables say about each attached device into the published table, and lists
// the devices whose detected name has to be stored again. The data passes through two layers:
// detected_identity joins the remembered record with the lease, and shown_identity lays the user's
// settings over that. build_attached_table publishes the shown identity, while
// auto_detected_updates compares the detected one, so a name set by the user does not enter the
// feedback. The sources are only read here and nothing is kept between calls.
template <fw::widths::text_rule Rule, std::size_t N>
void set_field(char (&field)[N], const std::string &text) {
    fw::widths::set_text<Rule>(field, text.c_str());
}

template <std::size_t N>
void set_field(char (&field)[N], const std::string &text) {
    set_field<fw::widths::whole_field<N>>(field, text);
}

// The pointer leads into one of the two strings passed in, so it is good only while that string
// lives unchanged.
const char *first_set(const std::string &preferred, const std::string &fallback) {
    return (preferred.empty() ? fallback : preferred).c_str();
}

template <typename Value>
const Value *lookup(const std::map<mac_address, Value> &map, const mac_address &mac) {
    auto found = map.find(mac);
    return found == map.end() ? nullptr : &found->second;
}

}  // namespace

known_identity detected_identity(const mac_address &mac, const device_sources &sources) {
    known_identity identity;
    if (const known_identity *remembered = lookup(sources.auto_detected, mac))
        identity = *remembered;
    // An empty host name does not erase the remembered name. The cut matters to
    // auto_detected_updates: the stored name is cut to the same width, so an uncut long name would
    // differ from it on every pass.
    if (const lease_entry *lease = lookup(sources.leases, mac); lease && !lease->hostname.empty())
        identity.name = lease->hostname.substr(0, fw::widths::device_name.keeps());
    return identity;
}

known_identity shown_identity(const mac_address &mac, const device_sources &sources) {
    known_identity identity = detected_identity(mac, sources);
    const known_identity *user = lookup(sources.user_defined, mac);
    if (!user) return identity;
    // When the user left the name empty, this assigns the string its own characters, which
    // std::string allows, and the detected name stays.
    identity.name = first_set(user->name, identity.name);
    identity.type = first_set(user->type, identity.type);
    identity.model = first_set(user->model, identity.model);
    // Unlike the texts, the QoS values are taken over even when 0. A user record with 0 therefore
    // hides a remembered 5, and build_attached_table goes on to the history.
    identity.iqos_dev_type_id = user->iqos_dev_type_id;
    identity.iqos_priority = user->iqos_priority;
    return identity;
}

void build_attached_table(const std::vector<attached_device> &devices,
                          const device_sources &sources, const std::string &lan_interface,
                          br_device_info_table &table) {
    // Also sets count to 0 and leaves zeros in what a device has no source for, such as the user
    // agent or the speeds.
    std::memset(&table, 0, sizeof table);
    for (const attached_device &device : devices) {
        if (table.count >= BR_DEVICE_INFO_MAX) break;
        br_device_info &record = table.devices[table.count];
        std::memcpy(record.mac, device.mac.data(), sizeof record.mac);
        record.ip = device.ip;
        const std::string *module_interface = lookup(sources.module_interfaces, device.mac);
        set_field(record.connInterface, module_interface && !module_interface->empty()
                                            ? *module_interface
                                            : lan_interface);
        const known_identity identity = shown_identity(device.mac, sources);
        set_field<fw::widths::device_name>(record.name, identity.name);
        set_field<fw::widths::device_type>(record.type, identity.type);
        set_field<fw::widths::device_model>(record.model, identity.model);
        if (const std::string *agent = lookup(sources.user_agents, device.mac))
            set_field(record.userAgent, *agent);
        set_field(record.connection, "Wired");
        // QoS values: the user's when set, else what other programs left in the history.
        const history_values *history = lookup(sources.history, device.mac);
        // With 0 in the identity and 3 in the history, 3 is published; with 2 in the identity, the
        // history is not consulted.
        record.iqos_dev_type_id = identity.iqos_dev_type_id ? identity.iqos_dev_type_id
                                  : history                 ? history->iqos_dev_type_id
                                                            : 0;
        record.iqos_priority = identity.iqos_priority ? identity.iqos_priority
                               : history              ? history->iqos_priority
                                                      : 0;
        if (history) {
            record.down_speed = history->down_speed;
            record.up_speed = history->up_speed;
        }
        record.entry_no = table.count;
        if (device.address_conflict) attached_marks::set(record, attached_marks::address_conflict);
        ++table.count;
    }
}

std::vector<mac_address> auto_detected_updates(const std::vector<attached_device> &devices,
                                               const device_sources &sources) {
    std::vector<mac_address> updates;
    for (const attached_device &device : devices) {
        const known_identity *remembered = lookup(sources.auto_detected, device.mac);
        // Only the name is compared, so a changed type or model alone lists nothing. A device
        // without a record is listed even when it has no name.
        if (!remembered || remembered->name != detected_identity(device.mac, sources).name)
            updates.push_back(device.mac);
    }
    return updates;
}

}  // namespace detector
