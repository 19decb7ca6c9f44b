// The two known-device segments as whole tables, and the start-up rebuild of the user-defined
// one from NVRAM.

#include "common/heap.h"
#include "common/layout.h"
#include "device_detect/known_device.h"

FW_ASSERT_SIZE(br_known_device_info, 128);
FW_ASSERT_OFFSET(br_known_device_info, mac, 0);
FW_ASSERT_OFFSET(br_known_device_info, name, 6);
FW_ASSERT_OFFSET(br_known_device_info, model, 42);
FW_ASSERT_OFFSET(br_known_device_info, type, 74);
FW_ASSERT_OFFSET(br_known_device_info, reserved_106, 106);
FW_ASSERT_OFFSET(br_known_device_info, aux_flag, 108);
FW_ASSERT_OFFSET(br_known_device_info, valid, 112);
FW_ASSERT_OFFSET(br_known_device_info, entry_no, 116);
FW_ASSERT_OFFSET(br_known_device_info, iqos_dev_type_id, 120);
FW_ASSERT_OFFSET(br_known_device_info, iqos_priority, 124);
static_assert(alignof(br_known_device_info) == 4);

FW_ASSERT_SIZE(br_known_device_table, 32772);
FW_ASSERT_OFFSET(br_known_device_table, count, 0);
FW_ASSERT_OFFSET(br_known_device_table, records, 4);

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
