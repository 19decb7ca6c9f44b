// SPDX-License-Identifier: MIT
#include "sources.h"

#include <cstring>

#include "common/heap.h"
#include "common/render/widths.h"
#include "common/table.h"
#include "common/text.h"

namespace detector {
namespace {

// Carries data between the library's fixed-size tables and the maps and lists a pass works on. The
// readers share one pattern: take a zeroed table from the heap, let the library fill it, limit its
// count to the capacity and copy the records out by MAC. read_sources runs them all at the start,
// and the two feed functions write results back. feed_auto_detected also replaces one map of the
// sources it is given, and feed_history keeps a replacement position from call to call.
mac_address mac_of(const unsigned char *bytes) {
    mac_address mac;
    std::memcpy(mac.data(), bytes, mac.size());
    return mac;
}

// Taking the array by reference keeps its size N in the type handed to field_text; a plain pointer
// would lose it.
template <std::size_t N>
std::string text_of(const char (&field)[N]) {
    return std::string(fw::field_text(field));
}


// The library call is a parameter so that the user-defined and auto-detected tables share this
// loop. A failed allocation or read leaves the map as it was, and emplace does not overwrite, so a
// caller that wants fresh values must clear the map first.
void read_known(int (*read)(br_known_device_table *), std::map<mac_address, known_identity> &out) {
    auto table = fw::zeroed_heap<br_known_device_table>();
    if (!table || read(table.get()) != 0) return;
    // The count comes from shared memory, so it is checked against the array's capacity before it
    // bounds the loop.
    for (std::size_t i = 0; i < fw::valid_records(table->count, BR_KNOWN_DEVICE_INFO_MAX); ++i) {
        const br_known_device_info &record = table->records[i];
        out.emplace(
            mac_of(record.mac),
            known_identity{text_of(record.name), text_of(record.type), text_of(record.model),
                           record.iqos_dev_type_id, record.iqos_priority});
    }
}

void read_leases(const std::string &lease_file, std::map<mac_address, lease_entry> &out) {
    auto table = fw::zeroed_heap<br_arping_candidate_table>();
    if (!table) return;
    // No result is looked at here. The table starts zeroed, so a call that fills nothing leaves
    // the count at 0 and no lease is added.
    shared_br_device_detect_get_dhcp_lease(table.get(), lease_file.c_str());
    for (std::size_t i = 0; i < fw::valid_records(table->count, BR_ARPING_CANDIDATE_MAX); ++i)
        out.emplace(mac_of(table->entries[i].mac),
                    lease_entry{table->entries[i].ip, text_of(table->entries[i].name)});
}

void read_module(device_sources &sources) {
    auto arp = fw::zeroed_heap<br_arp_table>();
    // The two module tables are read independently: if this one fails, the user agents below are
    // still read.
    if (arp && shared_br_device_detect_get_arp_table(arp.get()) == 0)
        for (std::size_t i = 0; i < fw::valid_records(arp->count, BR_ARP_TABLE_MAX); ++i)
            sources.module_interfaces.emplace(mac_of(arp->entries[i].mac),
                                              text_of(arp->entries[i].ifname));
    auto agents = fw::zeroed_heap<br_user_agent_table>();
    if (agents && shared_br_device_detect_get_user_agent_table(agents.get()) == 0)
        for (std::size_t i = 0; i < fw::valid_records(agents->count, BR_USER_AGENT_TABLE_MAX); ++i)
            sources.user_agents.emplace(mac_of(agents->entries[i].mac),
                                        text_of(agents->entries[i].user_agent));
}

void read_history(std::map<mac_address, history_values> &out) {
    auto table = fw::zeroed_heap<br_historical_device_table>();
    if (!table ||
        shared_br_device_detect_read_historical_device_info_from_shared_memory(table.get()) != 0)
        return;
    for (std::size_t i = 0; i < fw::valid_records(table->count, BR_HISTORICAL_DEVICE_MAX); ++i) {
        const br_historical_device_info &record = table->records[i];
        out.emplace(mac_of(record.mac),
                    history_values{record.iqos_dev_type_id, record.iqos_priority, record.down_speed,
                                   record.up_speed});
    }
}

}  // namespace

std::vector<candidate> library_candidates(const std::string &interface,
                                          const std::string &lease_file) {
    std::vector<candidate> list;
    auto table = fw::zeroed_heap<br_arping_candidate_table>();
    if (!table) return list;
    shared_br_device_detect_create_arping_candidate_table(table.get(), interface.c_str(),
                                                          lease_file.c_str());
    // Entries go into a list, not a map, so a MAC that the library's table holds twice gives two
    // candidates, in table order.
    for (std::size_t i = 0; i < fw::valid_records(table->count, BR_ARPING_CANDIDATE_MAX); ++i)
        list.push_back(
            {mac_of(table->entries[i].mac), table->entries[i].ip, text_of(table->entries[i].name)});
    return list;
}

device_sources read_sources(const std::string &lease_file) {
    device_sources sources;
    read_known(shared_br_device_detect_read_user_defined_known_device_info_from_shared_memory,
               sources.user_defined);
    read_known(shared_br_device_detect_read_auto_detected_known_device_info_from_shared_memory,
               sources.auto_detected);
    read_leases(lease_file, sources.leases);
    read_module(sources);
    read_history(sources.history);
    return sources;
}

bool probe(const std::vector<candidate> &candidates, const std::string &interface) {
    // Nothing to ask counts as success, and the library's scan is not started.
    if (candidates.empty()) return true;
    auto table = fw::zeroed_heap<br_arping_candidate_table>();
    if (!table) return false;
    for (const candidate &entry : candidates) {
        // Candidates beyond the table's capacity are left out of the scan, and the return value
        // does not tell.
        if (table->count >= BR_ARPING_CANDIDATE_MAX) break;
        // The count is both the index of the free slot and, once raised, the number of entries the
        // library will scan. The slot's name stays empty from the zeroed table.
        br_arping_candidate &slot = table->entries[table->count++];
        std::memcpy(slot.mac, entry.mac.data(), sizeof slot.mac);
        slot.ip = entry.ip;
    }
    return shared_br_device_detect_trigger_lan_arping_scan_according_to_arping_candidate(
               table.get(), interface.c_str()) == 0;
}

void feed_auto_detected(const std::vector<attached_device> &devices, device_sources &sources) {
    // Without the clear, emplace would keep the values read at the start of the pass and the
    // second read would change nothing for known MACs. If that read fails, the map stays empty and
    // every attached device counts as new.
    sources.auto_detected.clear();
    read_known(shared_br_device_detect_read_auto_detected_known_device_info_from_shared_memory,
               sources.auto_detected);
    for (const mac_address &mac : auto_detected_updates(devices, sources)) {
        // The identity carries the type and model just read again, so adding a new name hands
        // those back with it instead of blanks.
        const known_identity identity = detected_identity(mac, sources);
        // The add copies whole fields: hand it fields of the record's widths.
        br_known_device_info fields{};
        fw::widths::set_text<fw::widths::device_name>(fields.name, identity.name.c_str());
        fw::widths::set_text<fw::widths::device_model>(fields.model, identity.model.c_str());
        fw::widths::set_text<fw::widths::device_type>(fields.type, identity.type.c_str());
        // The order here is name, model, type, while known_identity holds name, type, model. All
        // three are character arrays, so a swap would compile unnoticed.
        shared_br_device_detect_add_auto_detected_known_device_info_to_shared_memory(
            mac.data(), fields.name, fields.model, fields.type, 0);
    }
}

bool feed_history(const std::vector<attached_device> &devices) {
    // The library's update has to come before the read: the whole table is written back below, and
    // a copy read earlier would undo what the update stored.
    shared_br_device_detect_update_historical_device_info();
    auto table = fw::zeroed_heap<br_historical_device_table>();
    if (!table ||
        shared_br_device_detect_read_historical_device_info_from_shared_memory(table.get()) != 0)
        return false;
    // Once all records are used, new devices take the slots in turn, as the library's update does.
    static std::size_t replacement_cursor = 0;
    bool changed = false;
    for (const attached_device &device : devices) {
        // The count is taken anew for each device because an append below raises it, so a MAC that
        // comes twice in the list is found the second time.
        std::size_t count = fw::valid_records(table->count, BR_HISTORICAL_DEVICE_MAX), slot = 0;
        while (slot < count && std::memcmp(table->records[slot].mac, device.mac.data(), 6) != 0)
            ++slot;
        // A known device at the same address needs no write, and if that holds for all of them the
        // shared table is left untouched.
        if (slot < count && table->records[slot].ip == device.ip) continue;
        if (slot == count) {
            if (count < BR_HISTORICAL_DEVICE_MAX) {
                // The search ended at slot == count, which is the first free record: with 3
                // records used, slot is 3 and the count becomes 4.
                table->count = static_cast<std::int32_t>(count + 1);
            } else {
                slot = replacement_cursor;
                replacement_cursor = (replacement_cursor + 1) % BR_HISTORICAL_DEVICE_MAX;
            }
            std::memcpy(table->records[slot].mac, device.mac.data(), 6);
        }
        table->records[slot].ip = device.ip;
        changed = true;
    }
    // An unchanged table is a success without a write; otherwise the result is that of the write.
    return !changed ||
           shared_br_device_detect_write_historical_device_info_to_shared_memory(table.get()) == 0;
}

}  // namespace detector
