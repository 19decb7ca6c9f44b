// SPDX-License-Identifier: MIT
// MAC text wherever callers hand it in: the attached-device edits, the user-defined add and the
// satellite add accept exactly the texts that name an address, and find or store those 6 bytes.
#include <cstring>
#include <string>

#include "fwshared.h"
#include "support/fuzz_support.h"
#include "common/heap.h"
#include "support/reference_mac.h"

// Takes the verdict and the bytes of reference_mac as the yardstick and hands the same text to
// each library entry point in turn. Each group of calls starts from a table prepared here, so the
// expected result depends on the text alone. Success is 0 for the attached-device and satellite
// calls but 1 for the known-device add; a refusal is -1 throughout.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    fwfuzz::begin_run();
    // Runs once per process, and the second segment is tried only if the first succeeded. The
    // segments outlive a single input.
    static const bool segments = wynshm_init(0x11223344, sizeof(br_device_info_table)) == 0 &&
                                 wynshm_init(0x11223347, sizeof(br_known_satellite_table)) == 0;
    fwfuzz::check(segments, "segments not created");
    std::string text = fwfuzz::fields(data, size, 1)[0];
    // Zeroed so that the copies and lookups below have defined bytes even when the text names no
    // address.
    std::uint8_t mac[6] = {};
    bool valid = fwfuzz::reference_mac(text, mac);
    fwfuzz::nvram_clear();

    auto attached = fw::zeroed_heap<br_device_info_table>();
    attached->count = 1;
    // The only device carries the reference address, so a valid text has to find it, while an
    // invalid one must be refused although the table is not empty.
    std::memcpy(attached->devices[0].mac, mac, 6);
    fwfuzz::check(shared_br_device_detect_update_device_info(attached.get(), text.c_str(), "n", "t",
                                                             "m") == (valid ? 0 : -1),
                  "attached update", text.c_str());
    fwfuzz::check(shared_br_device_detect_update_device_info_name_only(attached.get(), text.c_str(),
                                                                       "n") == (valid ? 0 : -1),
                  "attached rename", text.c_str());

    auto known = fw::zeroed_heap<br_known_device_table>();
    int added = shared_br_device_detect_add_user_defined_known_device_iqos_info(known.get(),
                                                                                text.c_str(), 1, 2);
    fwfuzz::check(added == (valid ? 1 : -1), "known-device add", text.c_str());
    fwfuzz::check(!valid || std::memcmp(known->records[0].mac, mac, 6) == 0,
                  "known-device address");

    // An empty table is written over the shared one first, so that satellites added by earlier
    // inputs cannot influence the lookup below.
    auto satellites = fw::zeroed_heap<br_known_satellite_table>();
    shared_br_device_detect_write_known_satellite_info_to_shared_memory(satellites.get());
    fwfuzz::check(shared_br_device_detect_set_known_satellite_info_to_shared_memory(text.c_str()) ==
                      (valid ? 0 : -1),
                  "satellite add", text.c_str());
    fwfuzz::check(shared_br_device_detect_is_satellite_mac(mac) == (valid ? 1 : 0),
                  "satellite address");
    return 0;
}
