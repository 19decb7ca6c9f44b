// SPDX-License-Identifier: MIT
#include "home_lan.h"

#include <cstdio>
#include <sys/stat.h>

namespace fwlan {
namespace {

constexpr const char *host_names[] = {
    "alice-laptop", "living-room-tv", "office-printer", "kitchen-tablet", "bob-phone",     "nas",
    "thermostat",   "doorbell",       "game-console",   "speaker",        "garden-camera", "watch"};

bool write_whole(const std::string &path, const std::string &content) {
    // Starts at 1 to skip a leading slash: "/tmp/a/leases" makes "/tmp", then "/tmp/a". Results
    // are ignored because a directory may exist already; one that is really missing makes fopen
    // fail.
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1))
        mkdir(path.substr(0, slash).c_str(), 0755);
    FILE *file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    bool written = std::fwrite(content.data(), 1, content.size(), file) == content.size();
    // fclose comes first so that the file is closed even after a short write; it also reports
    // errors from flushing the buffer.
    return std::fclose(file) == 0 && written;
}

}  // namespace

std::vector<lan_host> home_lan_hosts(int leased, int cached, int silent) {
    std::vector<lan_host> hosts;
    const int total = leased + cached + silent;
    // 244 hosts still start at .10 and end at .253; 245 start at .2 and end at .246.
    const int first = total + 10 <= 254 ? 10 : 2;  // readable addresses while they fit
    // Stops at .254, below the broadcast address, so too large a total loses hosts from the end of
    // the list.
    for (int i = 0; i < total && first + i <= 254; ++i) {
        char name[24], mac[40], ip[32], hostname[40];
        std::snprintf(name, sizeof name, "h%03d", i + 1);
        std::snprintf(mac, sizeof mac, "02:00:5e:10:%02x:%02x", (i + 1) >> 8, (i + 1) & 0xff);
        std::snprintf(ip, sizeof ip, "198.51.100.%d", first + i);
        // With 2 leased, 1 cached and 1 silent, i = 0 and 1 are leased, 2 is cached and 3 silent.
        lan_host::kind kind = i < leased            ? lan_host::kind::leased
                              : i < leased + cached ? lan_host::kind::cached
                                                    : lan_host::kind::silent;
        if (kind == lan_host::kind::leased) {
            // Names run out after the table's twelve: the 13th leased host is "host-013".
            if (i < static_cast<int>(std::size(host_names)))
                std::snprintf(hostname, sizeof hostname, "%s", host_names[i]);
            else
                std::snprintf(hostname, sizeof hostname, "host-%03d", i + 1);
        } else {
            hostname[0] = '\0';
        }
        hosts.push_back({name, mac, ip, hostname, kind});
    }
    return hosts;
}

bool populate(virtual_lan &lan, const std::vector<lan_host> &hosts, const std::string &lease_path) {
    std::vector<lease> leases;
    for (const lan_host &host : hosts) {
        // A failure returns before the lease file is written; hosts added so far stay with `lan`,
        // whose destructor removes them.
        if (!lan.add_host(host.name, host.mac, host.ip + "/24")) return false;
        if (host.known_as == lan_host::kind::cached && !lan.set_neighbour(host.ip, host.mac))
            return false;
        if (host.known_as == lan_host::kind::leased)
            leases.push_back({host.mac, host.ip, host.hostname});
    }
    // Written even when no host is leased, which leaves an empty file in place of an older one.
    if (!write_whole(lease_path, lease_file(leases))) {
        std::fprintf(stderr, "home_lan: cannot write %s\n", lease_path.c_str());
        return false;
    }
    return true;
}

}  // namespace fwlan
