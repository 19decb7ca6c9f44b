// SPDX-License-Identifier: MIT
// The DHCP reservations in NVRAM ("dhcp_resrv_num", "dhcp_resrv_mac<k>", "dhcp_devname<k>"), any
// values: appending them to a user-defined image ends soon, keeps the table's rules, and adds
// every reservation whose address text names an address while there is room.
//
// Input: the number, then address text and name of reservations 1, 2, ..., joined by NUL.
#include <cstring>
#include <string>

#include "fwshared.h"
#include "support/fuzz_support.h"
#include "common/heap.h"
#include "support/reference_mac.h"

namespace {

constexpr std::size_t reservations_given = 8;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    fwfuzz::begin_run();
    static const bool segments = wynshm_init(0x11223344, sizeof(br_device_info_table)) == 0;
    fwfuzz::check(segments, "no attached-device segment");
    std::vector<std::string> in = fwfuzz::fields(data, size, 1 + 2 * reservations_given);
    fwfuzz::nvram_clear();
    fwfuzz::nvram_set("dhcp_resrv_num", in[0]);
    for (std::size_t k = 1; k <= reservations_given; ++k) {
        fwfuzz::nvram_set(std::string("dhcp_resrv_mac").append(std::to_string(k)), in[2 * k - 1]);
        fwfuzz::nvram_set(std::string("dhcp_devname").append(std::to_string(k)), in[2 * k]);
    }
    auto table = fw::zeroed_heap<br_known_device_table>();
    fwfuzz::check(shared_br_device_detect_append_ip_reservation_info_from_nvram(table.get()) == 0,
                  "result");
    fwfuzz::check(table->count >= 0 && table->count <= BR_KNOWN_DEVICE_INFO_MAX,
                  "count out of range");
    for (int i = 0; i < table->count; ++i) {
        fwfuzz::check(table->records[i].valid == 1, "reservation not valid");
        fwfuzz::check(fwfuzz::terminated_within(table->records[i].name, 32), "name not terminated");
    }

    // Reservations 1..n that name an address (in their first 31 characters) are in the table.
    long n = std::strtol(in[0].c_str(), nullptr, 10);
    for (long k = 1; k <= n && k <= static_cast<long>(reservations_given); ++k) {
        std::uint8_t mac[6];
        if (!fwfuzz::reference_mac(in[2 * k - 1].substr(0, 31), mac)) continue;
        bool found = false;
        for (int i = 0; i < table->count && !found; ++i)
            found = std::memcmp(table->records[i].mac, mac, 6) == 0;
        fwfuzz::check(found, "reservation missing", in[2 * k - 1].c_str());
    }
    return 0;
}
