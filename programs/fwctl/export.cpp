// SPDX-License-Identifier: MIT
// fwctl export PATH: the attached-device table as the library's JSON file.
#include <cstdio>
#include <cstring>

#include "cli.h"
#include "common/files.h"
#include "common/heap.h"
#include "common/json.h"
#include "common/render/record_json.h"
#include "fwshared.h"

namespace fwctl {
namespace {

int run(const std::vector<std::string> &args) {
    arguments parsed = parse_arguments(args, {}, {});
    if (int done = check_arguments("export", parsed, 1, 1); done >= 0) return done;
    const std::string &path = parsed.positional[0];
    auto table = fw::zeroed_heap<br_device_info_table>();
    if (!table) return fail(exit_failed, "no memory for the attached-device table");
    if (shared_br_device_detect_read_device_info_table_from_shared_momory(table.get()) != 0)
        return fail(exit_failed, "cannot read the attached-device table: %s",
                    read_failure_cause().c_str());
    // The library's document, written by the library's own replacement: whatever it refuses
    // (another user's link, a FIFO without a reader, a directory that is not there) is refused
    // here too, with its cause, and nothing at PATH is opened or made before.
    fw::unique_json document = fw::render::export_document(*table, path.c_str());
    fw::unique_json_text text(document ? cJSON_Print(document.get()) : nullptr);
    if (!text) return fail(exit_failed, "no memory for the JSON document");
    fw::replace_failure why;
    if (!fw::replace_file(path.c_str(), text.get(), std::strlen(text.get()), &why))
        return fail(exit_failed, "cannot write %s: %s", path.c_str(), why.text);
    std::printf("%s: %d devices\n", path.c_str(), table->count);
    return exit_ok;
}

}  // namespace

extern const command export_command = {
    "export", "write the attached-device table as a JSON file",
    "usage: fwctl export PATH\n"
    "Writes the attached-device table to PATH as the library's JSON export: one member per "
    "device,\n"
    "named by its MAC address (12 hex digits), holding type, model, name, mac, ip, connection,\n"
    "connInterface, userAgent, connAP, linkspeed and rssi. An existing file is replaced whole.\n"
    "Exit status: 0 written, 1 the table cannot be read or PATH cannot be written, 2 wrong "
    "arguments.\n",
    run};

}  // namespace fwctl
