// SPDX-License-Identifier: MIT
// The LAN interface as the scans use it: checking its name, preparing it, sending one ARP
// request.

#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include "common/console.h"
#include "common/debug_line.h"
#include "device_detect/arping.h"

namespace fw::arping {
namespace {

constexpr const char *step = "arping";
constexpr std::uint16_t ethertype_arp = 0x0806;
constexpr long retry_delay_microseconds = 5000000;

bool name_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
}

// The IPv4 address of an interface request's answer, network order.
std::uint32_t answered_address(const ifreq &request) {
    sockaddr_in address;
    std::memcpy(&address, &request.ifr_addr, sizeof address);
    return address.sin_addr.s_addr;
}

}  // namespace

bool valid_interface_name(const char *ifname) {
    if (!ifname) return false;
    std::size_t length = strnlen(ifname, IFNAMSIZ);
    if (length == 0 || length >= IFNAMSIZ) return false;
    // The name is handed to grep: a leading "-" would make it an option.
    if (ifname[0] == '-') return false;
    // Linux refuses these two as names, and grep would take "." for any character: every line
    // of the ARP cache, whatever its interface.
    if (std::strcmp(ifname, ".") == 0 || std::strcmp(ifname, "..") == 0) return false;
    for (std::size_t i = 0; i < length; ++i)
        if (!name_character(ifname[i])) return false;
    return true;
}

bool valid_scan_interface_name(const char *ifname) {
    return valid_interface_name(ifname) && std::strlen(ifname) <= send_device_name_max;
}

void lan_link::close_socket() { socket_.reset(); }

bool lan_link::prepare(const char *ifname, netmask_query netmask) {
    socket_.reset(socket(AF_PACKET, SOCK_PACKET | SOCK_CLOEXEC, htons(ethertype_arp)));
    if (!socket_) {
        debug_errno(step, "packet socket for %s", ifname);
        return false;
    }
    auto fail = [this](const char *label) {
        if (label) std::perror(label);
        socket_.reset();
        return false;
    };
    int on = 1;
    if (setsockopt(socket_.get(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
        debug_errno(step, "SO_BROADCAST on the packet socket for %s", ifname);
        return fail(nullptr);
    }

    std::memset(ifname_, 0, sizeof ifname_);
    std::memcpy(ifname_, ifname, strnlen(ifname, sizeof ifname_ - 1));
    ifreq request{};
    std::memcpy(request.ifr_name, ifname_, sizeof request.ifr_name);
    if (ioctl(socket_.get(), SIOCGIFHWADDR, &request) != 0) return fail("SIOCGIFHWADDR");
    std::memcpy(own_mac_, request.ifr_hwaddr.sa_data, mac_length);
    if (ioctl(socket_.get(), SIOCGIFADDR, &request) != 0) return fail("SIOCGIFADDR");
    own_ip_ = answered_address(request);
    if (netmask == netmask_query::ask) {
        // The firmware labels this failure with the address query's name.
        if (ioctl(socket_.get(), SIOCGIFNETMASK, &request) != 0) return fail("SIOCGIFADDR");
        netmask_ = answered_address(request);
    }
    return true;
}

std::uint32_t lan_link::own_address() const { return ntohl(own_ip_); }

std::uint32_t lan_link::netmask() const { return ntohl(netmask_); }

bool lan_link::send_once(std::uint32_t target) const {
    arp_request_frame request;
    build_arp_request(request, own_mac_, own_ip_, target);
    sockaddr device{};  // family 0: the device is named in the data field
    std::memcpy(device.sa_data, ifname_, send_device_name_max);
    ssize_t sent = sendto(socket_.get(), request, sizeof request, 0, &device, sizeof device);
    if (sent == static_cast<ssize_t>(sizeof request)) return true;
    if (sent < 0)
        debug_errno(step, "send an ARP request on %s", ifname_);
    else
        debug_line(step, "an ARP request on %s went out short (%zd bytes)", ifname_, sent);
    return false;
}

void lan_link::request(std::uint32_t target, const char *label, std::uint32_t number,
                       call_site site, pacer &pacing) const {
    pacing.event();
    bool sent = send_once(target);
    pacing.finished();  // a send held up does not leave the next one less than a pause behind
    if (sent) return;
    if (label)
        console_line("***%s(%d): Send ARP request to %s failed!! Retry!\n", site.function,
                     site.line, label);
    else
        console_line("***%s(%d): Send ARP request to %u failed!! Retry!\n", site.function,
                     site.line, number);
    fw::pause_microseconds(retry_delay_microseconds);
    pacing.event();
    sent = send_once(target);
    pacing.finished();
    if (sent) return;
    if (label)
        console_line("***%s(%d): Send ARP request to %s failed again!! Give up!\n", site.function,
                     site.line, label);
    else
        console_line("***%s(%d): Send ARP request to %u failed again!! Give up!\n", site.function,
                     site.line, number);
}

}  // namespace fw::arping
