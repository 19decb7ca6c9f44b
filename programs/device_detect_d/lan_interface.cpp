// SPDX-License-Identifier: MIT
#include "lan_interface.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include "common/handle.h"

namespace detector {
namespace {

std::uint32_t ipv4_of(const sockaddr &address) {
    return ntohl(reinterpret_cast<const sockaddr_in &>(address).sin_addr.s_addr);
}

}  // namespace

// The socket is only a handle for the ioctls; nothing is sent on it. `out` is filled step by step,
// so after a failure it may hold some new fields.
bool query_lan_interface(const std::string &name, lan_interface &out, std::string &error) {
    fw::unique_fd query(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!query) {
        error = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    ifreq request{};
    // Copying one byte less than the zeroed field keeps the terminator; a longer name is cut to 15
    // characters.
    std::strncpy(request.ifr_name, name.c_str(), IFNAMSIZ - 1);
    // The answers share one union in `request`, so each must be copied out before the next ask;
    // the name lies outside it and stays.
    auto ask = [&](unsigned long what, const char *label) {
        if (ioctl(query.get(), what, &request) == 0) return true;
        error = name + ": " + label + ": " + std::strerror(errno);
        return false;
    };
    if (!ask(SIOCGIFINDEX, "no such interface")) return false;
    out.index = request.ifr_ifindex;
    if (!ask(SIOCGIFHWADDR, "hardware address")) return false;
    std::memcpy(out.subnet.own_mac.data(), request.ifr_hwaddr.sa_data, 6);
    if (!ask(SIOCGIFADDR, "no IPv4 address")) return false;
    out.subnet.own_ip = ipv4_of(request.ifr_addr);
    if (!ask(SIOCGIFNETMASK, "netmask")) return false;
    out.subnet.netmask = ipv4_of(request.ifr_netmask);
    return true;
}

}  // namespace detector
