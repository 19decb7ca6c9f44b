// SPDX-License-Identifier: MIT
// The detection kernel module: its requests, the detection start-up and tear-down, and the dumps
// of the two tables it hands out.

#include <cstdio>
#include <fcntl.h>
#include <sys/ioctl.h>

#include "common/address.h"
#include "common/command.h"
#include "common/debug_line.h"
#include "common/dump.h"
#include "common/render/record_dump.h"
#include "common/files.h"
#include "common/text.h"
#include "fwshared.h"
#include "shm/segments.h"

namespace {

constexpr const char *device_name = "br_device_detect_cli";
constexpr const char *device_path = "/dev/br_device_detect_cli";
constexpr int device_major = 135;
constexpr const char *module_directory = "/lib/modules/4.1.52/extra";

// Every request is encoded as a read of 4 bytes of type 135, whatever it really moves.
constexpr unsigned long request_code(unsigned number) {
    return _IOC(_IOC_READ, device_major, number, 4u);
}
constexpr unsigned long enable_arp_monitor_request = request_code(2);
constexpr unsigned long clean_arp_table_request = request_code(3);
constexpr unsigned long get_arp_table_request = request_code(4);
constexpr unsigned long get_user_agent_table_request = request_code(5);
constexpr unsigned long enable_arp_debug_request = request_code(6);
static_assert(enable_arp_monitor_request == 0x80048702ul);
static_assert(clean_arp_table_request == 0x80048703ul);
static_assert(get_arp_table_request == 0x80048704ul);
static_assert(get_user_agent_table_request == 0x80048705ul);
static_assert(enable_arp_debug_request == 0x80048706ul);

// One request on a device opened for it alone: no descriptor outlives the call.
int module_request(unsigned long request, void *argument) {
    fw::unique_fd device(open(device_path, O_RDWR | O_CLOEXEC));
    if (!device) {
        fw::debug_errno("module request", "open %s", device_path);
        return -1;
    }
    if (ioctl(device.get(), request, argument) >= 0) return 0;
    fw::debug_errno("module request", "ioctl 0x%lx on %s", request, device_path);
    return -1;
}

int flag_request(unsigned long request, int flag) {
    std::int32_t value = flag;
    return module_request(request, &value);
}

}  // namespace

extern "C" {

// The commands' results are not examined: a node that exists or a module that is loaded lets the
// start-up go on. A segment that cannot be had (its lock or the segment made by another user, a
// segment too small, a lock never given back) does not stop the others, but start-up says so: -1.
int shared_br_device_detect_init(void) {
    char command[256];
    std::snprintf(command, sizeof command, "/bin/mknod -m 755 /dev/%s c %d 0", device_name,
                  device_major);
    fw::run_fixed_command(command);
    std::snprintf(command, sizeof command, "/sbin/insmod %s/br_device_detect.ko", module_directory);
    fw::run_fixed_command(command);
    int result = 0;
    for (const fw::shm::untyped_segment &segment : fw::shm::startup_order)
        if (wynshm_init(segment.key, segment.size) != 0) result = -1;
    shared_br_device_detect_reload_all_user_defined_info_to_shared_memory();
    return result;
}

int shared_br_device_detect_deinit(void) {
    fw::run_fixed_command("/sbin/rmmod br_device_detect");
    return 0;
}

int shared_br_device_detect_enable_arp_monitor(int flag) {
    return flag_request(enable_arp_monitor_request, flag);
}

int shared_br_device_detect_enable_arp_debug(int flag) {
    return flag_request(enable_arp_debug_request, flag);
}

int shared_br_device_detect_clean_arp_table(void) {
    std::int32_t unused = 0;
    return module_request(clean_arp_table_request, &unused);
}

int shared_br_device_detect_get_arp_table(br_arp_table *table) {
    return module_request(get_arp_table_request, table);
}

int shared_br_device_detect_get_user_agent_table(br_user_agent_table *table) {
    return module_request(get_user_agent_table_request, table);
}

int shared_br_device_detect_print_arp_table(const br_arp_table *table, const char *path) {
    if (!table) return 0;
    return fw::dump_to(path, [&](FILE *out) { fw::render::dump(out, *table); });
}

int shared_br_device_detect_print_user_agent_table(const br_user_agent_table *table,
                                                   const char *path) {
    if (!table) return 0;
    return fw::dump_to(path, [&](FILE *out) { fw::render::dump(out, *table); });
}

}  // extern "C"
