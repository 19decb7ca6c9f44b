// SPDX-License-Identifier: MIT
// fwctl show TABLE [--json]: one table as its console dump or as JSON.
#include <cstdio>
#include <string>

#include "attached_marks.h"
#include "cli.h"
#include "common/address.h"
#include "common/heap.h"
#include "fwshared.h"
#include "json_tables.h"

// The reasons of the failures, joined to their messages.
#define FWCTL_NOT_STARTED "detection start-up has not run (fwctl start)"
#define FWCTL_MODULE_SILENT \
    "the detection module does not answer (not loaded? fwctl start loads it)"

namespace fwctl {
namespace {

// Prints through a scratch file: the library's dumps and JSON export write to a path.
template <typename Write>
int print_through_file(Write &&write, bool end_line) {
    scratch_file file;
    if (!file) return fail(exit_failed, "cannot make a scratch file in /tmp");
    write(file.path());
    return file.copy_to_stdout(end_line) ? exit_ok
                                         : fail(exit_failed, "cannot write to standard output");
}

int print_text(const std::string &text) {
    std::printf("%s\n", text.c_str());
    return std::fflush(stdout) == 0 ? exit_ok
                                    : fail(exit_failed, "cannot write to standard output");
}

// The dump's lines of the records the detector marked end in a note, "\taddress conflict" for a
// device that shares its address with another. A record's line is the one that begins with its
// entry number and MAC.
std::string with_marks(const std::string &dump, const br_device_info_table &table) {
    const std::size_t count = table.count <= 0 ? 0
                              : table.count < BR_DEVICE_INFO_MAX
                                  ? static_cast<std::size_t>(table.count)
                                  : BR_DEVICE_INFO_MAX;
    std::string marked;
    std::size_t record = 0;
    for (std::size_t at = 0; at < dump.size();) {
        std::size_t end = dump.find('\n', at);
        end = end == std::string::npos ? dump.size() : end;
        std::string line = dump.substr(at, end - at);
        at = end + 1;
        if (record < count) {
            const br_device_info &device = table.devices[record];
            char mac[fw::mac_text_size];
            fw::format_mac(device.mac, mac, fw::hex_case::lower);
            if (line.rfind(std::to_string(device.entry_no) + "\t" + mac + "  ", 0) == 0) {
                if (attached_marks::flags_of(device) & attached_marks::address_conflict)
                    line += "\taddress conflict";
                ++record;
            }
        }
        marked += line;
        if (end < dump.size()) marked += '\n';
    }
    return marked;
}

int show_attached(bool as_json) {
    auto table = fw::zeroed_heap<br_device_info_table>();
    if (!table ||
        shared_br_device_detect_read_device_info_table_from_shared_momory(table.get()) != 0)
        return fail(exit_failed, "cannot read the attached-device table: " FWCTL_NOT_STARTED);
    if (as_json)
        return print_through_file(
            [&](const char *path) {
                shared_br_device_detect_write_device_info_table_to_json(table.get(), path);
            },
            true);
    scratch_file file;
    if (!file) return fail(exit_failed, "cannot make a scratch file in /tmp");
    shared_br_device_detect_print_device_info_table(table.get(), file.path());
    std::string dump;
    if (!file.read(dump)) return fail(exit_failed, "cannot read the dump back from /tmp");
    const std::string marked = with_marks(dump, *table);
    return std::fwrite(marked.data(), 1, marked.size(), stdout) == marked.size() &&
                   std::fflush(stdout) == 0
               ? exit_ok
               : fail(exit_failed, "cannot write to standard output");
}

// Read, then the library's dump or fwctl's JSON of it.
template <typename Table, typename Json>
int show_table(bool as_json, int (*read)(Table *), int (*dump)(const Table *, const char *),
               Json &&json, const char *failure) {
    auto table = fw::zeroed_heap<Table>();
    if (!table || read(table.get()) != 0) return fail(exit_failed, "%s", failure);
    if (as_json) return print_text(json(*table));
    return print_through_file([&](const char *path) { dump(table.get(), path); }, false);
}

int show_user_defined(bool as_json) {
    return show_table(
        as_json, shared_br_device_detect_read_user_defined_known_device_info_from_shared_memory,
        shared_br_device_detect_print_known_device_info_table,
        [](const br_known_device_table &table) { return known_device_json("known", table); },
        "cannot read the user-defined known-device table: " FWCTL_NOT_STARTED);
}

int show_auto_detected(bool as_json) {
    return show_table(
        as_json, shared_br_device_detect_read_auto_detected_known_device_info_from_shared_memory,
        shared_br_device_detect_print_known_device_info_table,
        [](const br_known_device_table &table) { return known_device_json("auto", table); },
        "cannot read the auto-detected known-device table: " FWCTL_NOT_STARTED);
}

int show_satellites(bool as_json) {
    return show_table(as_json, shared_br_device_detect_read_known_satellite_info_from_shared_memory,
                      shared_br_device_detect_print_known_satellite_table, satellite_json,
                      "cannot read the satellite table: " FWCTL_NOT_STARTED);
}

int show_history(bool as_json) {
    return show_table(as_json,
                      shared_br_device_detect_read_historical_device_info_from_shared_memory,
                      shared_br_device_detect_print_historical_device_info_table, history_json,
                      "cannot read the historical table: " FWCTL_NOT_STARTED);
}

int show_module_arp(bool as_json) {
    return show_table(as_json, shared_br_device_detect_get_arp_table,
                      shared_br_device_detect_print_arp_table, module_arp_json,
                      "cannot read the module's ARP table: " FWCTL_MODULE_SILENT);
}

int show_user_agents(bool as_json) {
    return show_table(as_json, shared_br_device_detect_get_user_agent_table,
                      shared_br_device_detect_print_user_agent_table, user_agent_json,
                      "cannot read the module's user-agent table: " FWCTL_MODULE_SILENT);
}

struct table_view {
    const char *name;
    int (*show)(bool as_json);
};

constexpr table_view views[] = {
    {"attached", show_attached},     {"known", show_user_defined}, {"auto", show_auto_detected},
    {"satellites", show_satellites}, {"history", show_history},    {"arp", show_module_arp},
    {"agents", show_user_agents},
};

int run(const std::vector<std::string> &args) {
    arguments parsed = parse_arguments(args, {}, {"json"});
    if (int done = check_arguments("show", parsed, 1, 1); done >= 0) return done;
    for (const table_view &view : views)
        if (parsed.positional[0] == view.name) return view.show(parsed.has("json"));
    return usage_error(*find_command("show"), "no table named '" + parsed.positional[0] + "'");
}

}  // namespace

extern const command show_command = {
    "show", "print a table as its console dump or as JSON",
    "usage: fwctl show TABLE [--json]\n"
    "Prints one of the detection tables, as the library's console dump or, with --json, as JSON.\n"
    "\n"
    "  attached     the attached-device table (JSON: the library's export, keyed by MAC); in\n"
    "               the dump, \"address conflict\" ends the line of a device whose address\n"
    "               another MAC answers for too\n"
    "  known        the user-defined known devices (names, types and models users set)\n"
    "  auto         the auto-detected known devices (what detection found)\n"
    "  satellites   the known mesh satellites\n"
    "  history      the historical device table (last address, QoS values)\n"
    "  arp          the detection module's ARP table\n"
    "  agents       the detection module's HTTP user-agent table\n"
    "\n"
    "The tables other than attached print as {\"table\", \"count\", \"entries\": [...]}.\n"
    "Exit status: 0 printed, 1 the table cannot be read, 2 wrong arguments.\n",
    run};

}  // namespace fwctl
