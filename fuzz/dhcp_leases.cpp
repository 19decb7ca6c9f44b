// SPDX-License-Identifier: MIT
// The DHCP server's lease file, any bytes: the lease table holds one entry per address, in order
// of first appearance, with the address and name of its last lease; the candidate table takes the
// same devices without their leased addresses.
#include <arpa/inet.h>
#include <cstring>
#include <string>
#include <vector>

#include "fwshared.h"
#include "support/fuzz_support.h"
#include "common/heap.h"

namespace {

constexpr const char *lease_path = "/tmp/fuzz/leases";

// The lease table as the file's whole records describe it.
std::vector<dhcp_lease_record> expected_leases(const std::uint8_t *data, std::size_t size) {
    std::vector<dhcp_lease_record> entries;
    for (std::size_t at = 0; at + sizeof(dhcp_lease_record) <= size;
         at += sizeof(dhcp_lease_record)) {
        dhcp_lease_record record;
        std::memcpy(&record, data + at, sizeof record);
        std::size_t i = 0;
        while (i < entries.size() && std::memcmp(entries[i].mac, record.mac, 6) != 0) ++i;
        if (i == BR_ARPING_CANDIDATE_MAX) break;
        if (i == entries.size())
            entries.push_back(record);
        else
            entries[i] = record;
    }
    return entries;
}

bool same_name(const char *name, const dhcp_lease_record &lease) {
    std::string expected(lease.hostname, strnlen(lease.hostname, 32));
    return std::string(name, strnlen(name, 36)) == expected;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    fwfuzz::begin_run();
    static const bool folders =
        (fwfuzz::make_dirs("/tmp/fuzz"), fwfuzz::make_dirs("/tmp/device_detect"), true);
    (void)folders;
    // The ARP cache lists nothing: its pipeline leaves no file.
    fwfuzz::set_command_answer([](const std::string &) { return 1; });
    fwfuzz::write_file(lease_path, std::string(reinterpret_cast<const char *>(data), size));
    std::vector<dhcp_lease_record> expected = expected_leases(data, size);

    auto leases = fw::zeroed_heap<br_arping_candidate_table>();
    fwfuzz::check(shared_br_device_detect_get_dhcp_lease(leases.get(), lease_path) == 0,
                  "lease result");
    fwfuzz::check(leases->count == static_cast<int>(expected.size()), "lease count");
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const br_arping_candidate &entry = leases->entries[i];
        fwfuzz::check(std::memcmp(entry.mac, expected[i].mac, 6) == 0, "lease address");
        fwfuzz::check(entry.ip == ntohl(expected[i].ip), "leased address");
        fwfuzz::check(same_name(entry.name, expected[i]), "lease name");
    }

    auto candidates = fw::zeroed_heap<br_arping_candidate_table>();
    fwfuzz::check(shared_br_device_detect_create_arping_candidate_table(candidates.get(), "br0",
                                                                        lease_path) == 0,
                  "candidate result");
    fwfuzz::check(candidates->count == leases->count, "candidate count");
    for (int i = 0; i < candidates->count; ++i) {
        const br_arping_candidate &entry = candidates->entries[i];
        fwfuzz::check(std::memcmp(entry.mac, leases->entries[i].mac, 6) == 0, "candidate address");
        fwfuzz::check(entry.ip == 0, "a lease-only candidate has no address");
        fwfuzz::check(std::strncmp(entry.name, leases->entries[i].name, 36) == 0, "candidate name");
    }
    fwfuzz::set_command_answer(nullptr);
    return 0;
}
