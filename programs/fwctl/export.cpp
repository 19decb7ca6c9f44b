// SPDX-License-Identifier: MIT
// fwctl export PATH: the attached-device table as the library's JSON file.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

#include "cli.h"
#include "common/handle.h"
#include "common/heap.h"
#include "fwshared.h"

namespace fwctl {
namespace {

// The export reports nothing: whether PATH can be written is asked first, and the file looked at
// after. Asking never waits (a FIFO without a reader answers at once).
bool writable(const std::string &path, std::string &why) {
    fw::unique_fd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0644));
    if (!fd) why = std::strerror(errno);
    return static_cast<bool>(fd);
}

int run(const std::vector<std::string> &args) {
    arguments parsed = parse_arguments(args, {}, {});
    if (int done = check_arguments("export", parsed, 1, 1); done >= 0) return done;
    const std::string &path = parsed.positional[0];
    auto table = fw::zeroed_heap<br_device_info_table>();
    if (!table ||
        shared_br_device_detect_read_device_info_table_from_shared_momory(table.get()) != 0)
        return fail(
            exit_failed,
            "cannot read the attached-device table: detection start-up has not run (fwctl start)");
    std::string why;
    if (!writable(path, why))
        return fail(exit_failed, "cannot write %s: %s", path.c_str(), why.c_str());
    shared_br_device_detect_write_device_info_table_to_json(table.get(), path.c_str());
    struct stat written {};
    if (stat(path.c_str(), &written) != 0 || written.st_size == 0)
        return fail(exit_failed, "the JSON file %s was not written", path.c_str());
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
