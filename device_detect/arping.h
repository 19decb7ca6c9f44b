// SPDX-License-Identifier: MIT
// What the ARP probing units share: interface names, the prepared link and its requests, the
// lease file and the candidate table's entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "common/address.h"
#include "common/arp_request.h"
#include "common/files.h"
#include "common/pause.h"
#include "common/table.h"
#include "fwshared.h"
#include "shm/segments.h"

namespace fw::arping {

// The interface name goes into shell command lines and interface requests: only what Linux
// allows as a name (1..15 of letters, digits, '.', '_', '-'; not "." or "..") is taken.
[[nodiscard]] bool valid_interface_name(const char *ifname);

// The device field of a link-level send address holds 13 characters and its NUL; the kernel
// cuts a longer name there and would send on whatever interface has the shorter name.
inline constexpr std::size_t send_device_name_max = 13;

// A name the scans can send on: valid, and no longer than the send address holds.
[[nodiscard]] bool valid_scan_interface_name(const char *ifname);

enum class netmask_query { skip, ask };

// The router's LAN interface made ready for requests: the packet socket and the interface's own
// addresses. The socket is closed when the object goes.
class lan_link {
public:
    lan_link() = default;

    // Opens the socket and reads the interface's addresses; false (socket closed, the failed
    // query's perror line printed) when any step fails. `ifname` must be valid.
    [[nodiscard]] bool prepare(const char *ifname, netmask_query netmask);

    // Closing a packet socket waits for the kernel to retire it (milliseconds): a scan closes it
    // during the pause after its last request.
    void close_socket();

    // Host order.
    std::uint32_t own_address() const;
    std::uint32_t netmask() const;

    // Sends a request for `target` (network order), telling `pacing` when it goes out. A failed
    // send is reported on the console with the scan's call site and the target as the scan names
    // it (`label`: text, or when null `number` in decimal), and retried once 5 s later.
    void request(std::uint32_t target, const char *label, std::uint32_t number, call_site site,
                 pacer &pacing) const;

private:
    bool send_once(std::uint32_t target) const;

    unique_fd socket_;
    char ifname_[16] = {};
    std::uint8_t own_mac_[mac_length] = {};
    std::uint32_t own_ip_ = 0;   // network order
    std::uint32_t netmask_ = 0;  // network order
};

// The kernel's ARP cache through the firmware's pipeline: `columns` (an awk program's output
// fields) picks from each line of /proc/net/arp, the lines that mention `ifname` and 0x2 pass,
// `shape` turns them into the listing at `listing_path`. The caller makes the listing first
// (fw::fresh_listing) and reads it through its own stream afterwards, checking each line with
// arp_cache_holds(). `ifname` must be valid.
void list_arp_cache(const char *ifname, const char *columns, const char *shape,
                    const char *listing_path);

// Whether the kernel's ARP cache holds, on the interface named exactly `ifname`, a complete entry
// (flags 0x2) for `ip` (host order) and, when `mac` is not null, that MAC address. The pipeline's
// grep passes every line that mentions the name anywhere (br01 and br0.5 for br0, the VLAN
// eth0.100 for eth0): a listing line is taken only when this holds for it.
[[nodiscard]] bool arp_cache_holds(const char *ifname, std::uint32_t ip, const std::uint8_t *mac);

// Calls take(record) for every whole record of the lease file, until take returns false. False
// when the file cannot be opened.
// The file is read up to lease_file_bound: a home router's pool is no larger than a /20 (4096
// addresses), and the tables built from it hold 256 devices.
inline constexpr std::size_t lease_file_bound = 4096 * sizeof(dhcp_lease_record);

template <typename Take>
bool read_lease_file(const char *path, Take &&take) {
    unique_file file = open_bounded(path, lease_file_bound, "read_lease_file");
    if (!file) return false;
    dhcp_lease_record record;
    while (std::fread(&record, sizeof record, 1, file.get()) == 1)
        if (!take(static_cast<const dhcp_lease_record &>(record))) break;
    return true;
}

inline std::size_t valid_entries(const br_arping_candidate_table &table) {
    return valid_records(table.count, BR_ARPING_CANDIDATE_MAX);
}

// The index of the first valid entry with this MAC address, or `count` (the next new entry; it
// is BR_ARPING_CANDIDATE_MAX or more when the table is full).
std::size_t find_or_next(const br_arping_candidate_table &table, const std::uint8_t *mac);

// Takes a lease's host name into an entry: at most 32 characters, read within the lease's field.
void set_name_from_lease(br_arping_candidate &entry, const dhcp_lease_record &lease);

}  // namespace fw::arping
