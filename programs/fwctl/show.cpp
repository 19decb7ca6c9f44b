// SPDX-License-Identifier: MIT
// fwctl show TABLE [--json]: one table as its console dump or as JSON.
#include <cstdio>
#include <string>

#include "attached_marks.h"
#include "cli.h"
#include "common/heap.h"
#include "common/json.h"
#include "common/render/record_dump.h"
#include "common/render/record_json.h"
#include "firmware_nvram.h"
#include "fwshared.h"

namespace fwctl {
namespace {

// Prints one table, chosen by name. run finds the name in views and calls its function, which
// passes show_table the reader, the texts for messages and the function that explains a failure.
// show_table reads into its own zeroed copy and then prints either a JSON envelope or a dump. Both
// ways finish in flushed, so a failed write to standard output also sets the exit status.
constexpr const char *module_silent =
    "the detection module does not answer (not loaded? fwctl start loads it)";

bool qos_columns() { return programs::nvram_matches("broadstream_iqos_enable", "1"); }

// A null return means no note for this device. The & is applied before the ?:, so the test is on
// the single flag and other marks do not matter.
const char *conflict_note(const br_device_info &device) {
    return attached_marks::flags_of(device) & attached_marks::address_conflict ? "address conflict"
                                                                               : nullptr;
}

int flushed() {
    // Both checks are needed: a write that failed earlier leaves the stream's error mark set even
    // when this last flush finds nothing more to write. A full disk thus ends in exit_failed
    // instead of a cut-off table with exit_ok.
    return std::fflush(stdout) == 0 && !std::ferror(stdout)
               ? exit_ok
               : fail(exit_failed, "cannot write to standard output");
}

// The envelope as cJSON prints it, and a newline.
int print_json(const fw::unique_json &document) {
    // A null document skips cJSON_Print and leaves text null, so a failed build and a failed print
    // share the message below. text owns the printed string.
    fw::unique_json_text text(document ? cJSON_Print(document.get()) : nullptr);
    if (!text) return fail(exit_failed, "no memory for the JSON document");
    std::printf("%s\n", text.get());
    return flushed();
}

// show_table calls dump by its plain name, and for the two types with overloads below the
// non-template function wins over this template. The overloads must stay above show_table: the
// table types live outside this namespace, so an overload declared later would not be found and
// the general dump would be used silently.
template <typename Table>
void dump(const Table &table) {
    fw::render::dump(stdout, table);
}
void dump(const br_device_info_table &table) {
    fw::render::dump(stdout, table, qos_columns, conflict_note);
}
void dump(const br_known_device_table &table) { fw::render::dump(stdout, table, qos_columns); }

// Read, then its dump or its envelope. `failure` names the table; `cause` says why it failed.
template <typename Table>
int show_table(const char *name, bool as_json, int (*read)(Table *), const char *failure,
               std::string (*cause)()) {
    // Table is deduced from the type of read, so the buffer made here fits the reader it is passed
    // to.
    auto table = fw::zeroed_heap<Table>();
    if (!table) return fail(exit_failed, "no memory for the %s", failure);
    if (read(table.get()) != 0)
        return fail(exit_failed, "cannot read the %s: %s", failure, cause().c_str());
    if (as_json) return print_json(fw::render::envelope(name, *table));
    dump(*table);
    return flushed();
}

// show_table takes the reason as a function; this wraps the fixed text for the two tables that
// come from the detection module instead of shared memory.
std::string module_cause() { return module_silent; }

int show_attached(bool as_json) {
    return show_table("attached", as_json,
                      shared_br_device_detect_read_device_info_table_from_shared_momory,
                      "attached-device table", read_failure_cause);
}

int show_user_defined(bool as_json) {
    return show_table("known", as_json,
                      shared_br_device_detect_read_user_defined_known_device_info_from_shared_memory,
                      "user-defined known-device table", read_failure_cause);
}

int show_auto_detected(bool as_json) {
    return show_table(
        "auto", as_json,
        shared_br_device_detect_read_auto_detected_known_device_info_from_shared_memory,
        "auto-detected known-device table", read_failure_cause);
}

int show_satellites(bool as_json) {
    return show_table("satellites", as_json,
                      shared_br_device_detect_read_known_satellite_info_from_shared_memory,
                      "satellite table", read_failure_cause);
}

int show_history(bool as_json) {
    return show_table("history", as_json,
                      shared_br_device_detect_read_historical_device_info_from_shared_memory,
                      "historical table", read_failure_cause);
}

int show_module_arp(bool as_json) {
    return show_table("arp", as_json, shared_br_device_detect_get_arp_table, "module's ARP table",
                      module_cause);
}

int show_user_agents(bool as_json) {
    return show_table("agents", as_json, shared_br_device_detect_get_user_agent_table,
                      "module's user-agent table", module_cause);
}

struct table_view {
    const char *name;
    int (*show)(bool as_json);
};

// The names here are what users type, and each function repeats its own as the table name in the
// envelope. A new table needs a row here and a line in the help.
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
    "  attached     the attached-device table; in the dump, \"address conflict\" ends the line\n"
    "               of a device whose address another MAC answers for too\n"
    "  known        the user-defined known devices (names, types and models users set)\n"
    "  auto         the auto-detected known devices (what detection found)\n"
    "  satellites   the known mesh satellites\n"
    "  history      the historical device table (last address, QoS values)\n"
    "  arp          the detection module's ARP table\n"
    "  agents       the detection module's HTTP user-agent table\n"
    "\n"
    "Every table prints as {\"table\", \"count\", \"entries\": [...]}, texts as valid UTF-8\n"
    "(attached entries hold the members of fwctl export's objects).\n"
    "Exit status: 0 printed, 1 the table cannot be read, 2 wrong arguments.\n",
    run};

}  // namespace fwctl
