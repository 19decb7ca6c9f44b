// SPDX-License-Identifier: MIT
// fwctl known add|rename: user-defined known devices, into their segment and NVRAM.
#include <cstdio>
#include <cstring>
#include <string>

#include "address_text.h"
#include "cli.h"
#include "common/address.h"
#include "common/heap.h"
#include "common/render/widths.h"
#include "common/table.h"
#include "common/text.h"
#include "fwshared.h"

namespace fwctl {
namespace {

// Edits the user-defined known-device table from the command line. add and rename turn their
// arguments into a MAC text and a set of fields, and both end in store, which reads the whole
// table from shared memory, changes one record in its own copy, and writes that copy back to the
// segment and then to NVRAM. Last, the stored record is laid over the same device in the
// attached-device table, if it is there.
struct device_fields {
    std::string name, type, model;  // empty: left as it is
};

// Gives the index of the first record with this MAC, or -1 when no record has it. store uses the
// -1 to refuse a rename and the index to show the record it has just stored.
int find_user_defined(const br_known_device_table &table, const std::uint8_t *mac) {
    for (std::size_t i = 0; i < fw::valid_records(table.count, BR_KNOWN_DEVICE_INFO_MAX); ++i)
        if (fw::mac_equal(table.records[i].mac, mac)) return static_cast<int>(i);
    return -1;
}

// Shows the change at once if the device is attached; the daemon's next pass applies it anyway.
void apply_to_attached(const char *mac_text, const br_known_device_info &record) {
    // Failures here return silently: store has already saved the table when it calls this, so a
    // missing or unreadable attached-device table must not make the command fail.
    std::uint8_t mac[fw::mac_length];
    auto attached = fw::zeroed_heap<br_device_info_table>();
    if (!fw::parse_mac(mac_text, mac) || !attached ||
        shared_br_device_detect_read_device_info_table_from_shared_momory(attached.get()) != 0)
        return;
    for (std::size_t i = 0; i < fw::valid_records(*attached); ++i) {
        br_device_info &device = attached->devices[i];
        if (!fw::mac_equal(device.mac, mac)) continue;
        auto or_current = [](std::string_view set, std::string_view current) {
            return std::string(set.empty() ? current : set);
        };
        // A text the record leaves empty falls back to the attached device's current one: with a
        // name but no type in the record, the name changes and the type stays. The std::string
        // copies end in a null byte for c_str() and stay intact while the update changes the table
        // they were read from.
        const std::string name =
            or_current(fw::field_text(record.name), fw::field_text(device.name));
        const std::string type =
            or_current(fw::field_text(record.type), fw::field_text(device.type));
        const std::string model =
            or_current(fw::field_text(record.model), fw::field_text(device.model));
        shared_br_device_detect_update_device_info(attached.get(), mac_text, name.c_str(),
                                                   type.c_str(), model.c_str());
        // The update worked on this process's copy of the table, so other processes see the change
        // only after this write.
        shared_br_device_detect_write_device_info_table_to_shared_momory(attached.get());
        return;
    }
}

// The read, edit and write-back of the user-defined table, then NVRAM. `must_exist`: refuse a
// device that is not in the table yet.
int store(const char *verb, const std::string &mac_text, const device_fields &fields,
          bool must_exist) {
    std::uint8_t mac[fw::mac_length];
    if (!fw::parse_mac(mac_text.c_str(), mac))
        return fail(exit_usage,
                    "known %s: '%s' is not a MAC address (six hex groups joined by ':')", verb,
                    mac_text.c_str());
    auto table = fw::zeroed_heap<br_known_device_table>();
    if (!table || shared_br_device_detect_read_user_defined_known_device_info_from_shared_memory(
                      table.get()) != 0)
        return fail(exit_failed, "cannot read the user-defined known-device table: %s",
                    read_failure_cause().c_str());
    // Has to come before the add call, which puts in a record for a MAC the table lacks. Without
    // this check, renaming an unknown MAC would create a device.
    if (must_exist && find_user_defined(*table, mac) < 0)
        return fail(
            exit_failed,
            "%s is not a user-defined known device (add it: fwctl known add %s --name NAME)",
            mac_text.c_str(), mac_text.c_str());
    if (shared_br_device_detect_add_user_defined_known_device_info(
            table.get(), mac_text.c_str(), fields.name.c_str(), fields.type.c_str(),
            fields.model.c_str()) < 0)
        return fail(exit_failed, "the user-defined known-device table is full (%d devices)",
                    BR_KNOWN_DEVICE_INFO_MAX);
    if (shared_br_device_detect_write_user_defined_known_device_info_to_shared_memory(
            table.get()) != 0)
        return fail(exit_failed, "cannot write the user-defined known-device table");
    // Runs only after the segment was written, so when this step fails the shared table already
    // has the change and just the copy in NVRAM is behind.
    if (shared_br_device_detect_write_known_device_info_to_nvram(table.get()) != 0)
        return fail(exit_failed, "cannot store the user-defined known devices in NVRAM");
    const br_known_device_info &record = table->records[find_user_defined(*table, mac)];
    apply_to_attached(mac_text.c_str(), record);
    std::printf("%s: name \"%.*s\", type \"%.*s\", model \"%.*s\" (stored in NVRAM)\n",
                programs::mac_text(mac, true).c_str(),
                FW_FIELD(record.name), FW_FIELD(record.type), FW_FIELD(record.model));
    return exit_ok;
}

int add(const std::vector<std::string> &args) {
    arguments parsed = parse_arguments(args, {"name", "type", "model"}, {});
    if (int done = check_arguments("known", parsed, 2, 2); done >= 0) return done;
    device_fields fields;
    // The first entry is spelled as std::pair so that the list's element type can be deduced.
    // value gives null for an option that was not given, and the field then stays empty.
    for (auto [option, field] :
         {std::pair{"name", &fields.name}, {"type", &fields.type}, {"model", &fields.model}})
        if (const std::string *value = parsed.value(option)) *field = *value;
    return store("add", parsed.positional[1], fields, false);
}

int rename(const std::vector<std::string> &args) {
    arguments parsed = parse_arguments(args, {}, {});
    if (int done = check_arguments("known", parsed, 3, 3); done >= 0) return done;
    // An empty name would reach store as a field to leave alone, so the rename would change
    // nothing and still report success.
    if (parsed.positional[2].empty())
        return usage_error(*find_command("known"), "the new name is empty");
    return store("rename", parsed.positional[1], {parsed.positional[2], "", ""}, true);
}

int run(const std::vector<std::string> &args) {
    if (!args.empty() && args[0] == "add") return add(args);
    if (!args.empty() && args[0] == "rename") return rename(args);
    arguments parsed = parse_arguments(args, {"name", "type", "model"}, {});
    if (int done = check_arguments("known", parsed, 1, 3); done >= 0) return done;
    return usage_error(*find_command("known"), "the first argument is add or rename");
}

// The widths in the help are the renderer's own.
const std::string known_help =
    "usage: fwctl known add MAC [--name NAME] [--type TYPE] [--model MODEL]\n"
    "       fwctl known rename MAC NAME\n"
    "Adds a device to the user-defined known-device table, or changes its name, type or model\n"
    "(a field not given stays as it is), then stores the table in NVRAM (Knowned_attach_devices).\n"
    "What the user sets wins over what detection finds. rename changes only the name of a device\n"
    "that is in the table already. An attached device shows the change at once.\n"
    "Names keep " + std::to_string(fw::widths::device_name.keeps()) +
    " characters, types and models " + std::to_string(fw::widths::device_type.keeps()) +
    "; '@' and ';' are stored as '_'.\n"
    "Exit status: 0 stored, 1 the table cannot be read or is full, or NVRAM cannot be written,\n"
    "or (rename) the device is not in the table, 2 wrong arguments or not a MAC address.\n";

}  // namespace

// The help pointer leads into known_help, a std::string filled in at program start. That string
// has to stay defined above this line, because objects in one source file are initialised in the
// order of their definitions.
extern const command known_command = {
    "known", "add or rename a user-defined known device (kept in NVRAM)", known_help.c_str(), run};

}  // namespace fwctl
