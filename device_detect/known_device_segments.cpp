// SPDX-License-Identifier: MIT
// The two known-device segments as whole tables, and the start-up rebuild of the user-defined
// one from NVRAM.

#include "common/heap.h"
#include "device_detect/known_device.h"

// The auto-detected add copies these fields whole from an attached-device record.
static_assert(sizeof(br_known_device_info::name) == sizeof(br_device_info::name));
static_assert(sizeof(br_known_device_info::model) == sizeof(br_device_info::model));
static_assert(sizeof(br_known_device_info::type) == sizeof(br_device_info::type));

using fw::shm::auto_detected_known_devices;
using fw::shm::user_defined_known_devices;

extern "C" {

int shared_br_device_detect_read_user_defined_known_device_info_from_shared_memory(
    br_known_device_table *table) {
    return fw::shm::whole_table_read(user_defined_known_devices, table, FW_CALL_SITE);
}

int shared_br_device_detect_write_user_defined_known_device_info_to_shared_memory(
    const br_known_device_table *table) {
    return fw::shm::whole_table_write(user_defined_known_devices, table, FW_CALL_SITE);
}

int shared_br_device_detect_read_auto_detected_known_device_info_from_shared_memory(
    br_known_device_table *table) {
    return fw::shm::whole_table_read(auto_detected_known_devices, table, FW_CALL_SITE);
}

int shared_br_device_detect_write_auto_detected_known_device_info_to_shared_memory(
    const br_known_device_table *table) {
    return fw::shm::whole_table_write(auto_detected_known_devices, table, FW_CALL_SITE);
}

int shared_br_device_detect_reload_all_user_defined_info_to_shared_memory(void) {
    auto table = fw::zeroed_heap<br_known_device_table>();
    if (!table) return 0;
    // Without memory for the text the table stays empty and the reservations still come in.
    shared_br_device_detect_read_known_device_info_from_nvram(table.get());
    shared_br_device_detect_append_ip_reservation_info_from_nvram(table.get());
    fw::shm::whole_table_write(user_defined_known_devices, table.get(), FW_CALL_SITE);
    return 0;
}

}  // extern "C"
