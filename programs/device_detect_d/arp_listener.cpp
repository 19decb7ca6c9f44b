// SPDX-License-Identifier: MIT
#include "arp_listener.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "common/arp_request.h"

namespace detector {
namespace {

constexpr std::size_t ethernet_header = 14;
constexpr std::size_t arp_body = 28;

std::uint16_t read16(const std::uint8_t *p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }
std::uint32_t read32(const std::uint8_t *p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

}  // namespace

std::optional<arp_answer> arp_sender(const std::uint8_t *frame, std::size_t length,
                                     const lan_subnet &subnet) {
    if (length < ethernet_header + arp_body || read16(frame + 12) != ETH_P_ARP) return std::nullopt;
    const std::uint8_t *arp = frame + ethernet_header;
    const std::uint16_t operation = read16(arp + 6);
    if (read16(arp) != 1 || read16(arp + 2) != ETH_P_IP || arp[4] != 6 || arp[5] != 4 ||
        (operation != 1 && operation != 2))
        return std::nullopt;
    arp_answer answer{};
    std::memcpy(answer.mac.data(), arp + 8, 6);
    answer.ip = read32(arp + 14);
    if (answer.mac == subnet.own_mac || !subnet.holds_device(answer.ip)) return std::nullopt;
    return answer;
}

arp_listener::~arp_listener() { stop(); }

bool arp_listener::start(int interface_index, const lan_subnet &subnet, std::string &error) {
    stop();
    subnet_ = subnet;
    interface_index_ = interface_index;
    failed_ = false;
    socket_.reset(socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(ETH_P_ARP)));
    if (!socket_) {
        error = std::string("packet socket: ") + std::strerror(errno);
        return false;
    }
    sockaddr_ll address{};
    address.sll_family = AF_PACKET;
    address.sll_protocol = htons(ETH_P_ARP);
    address.sll_ifindex = interface_index;
    int wake[2];
    if (bind(socket_.get(), reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        pipe2(wake, O_CLOEXEC) != 0) {
        error = std::string("packet socket on the LAN interface: ") + std::strerror(errno);
        stop();
        return false;
    }
    wake_read_.reset(wake[0]);
    wake_write_.reset(wake[1]);
    thread_ = std::thread([this] { hear(); });
    return true;
}

void arp_listener::stop() {
    if (thread_.joinable()) {
        char stop_byte = 0;
        if (write(wake_write_.get(), &stop_byte, 1) != 1) {
            // The pipe is ours and empty: a write cannot fail short of a broken process.
        }
        thread_.join();
    }
    for (fw::unique_fd *fd : {&socket_, &wake_read_, &wake_write_}) fd->reset();
}

bool arp_listener::listening_on(int interface_index, const lan_subnet &subnet) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return socket_ && !failed_ && interface_index == interface_index_ &&
           subnet.own_ip == subnet_.own_ip && subnet.netmask == subnet_.netmask &&
           subnet.own_mac == subnet_.own_mac;
}

void arp_listener::forget() {
    std::lock_guard<std::mutex> lock(mutex_);
    answers_.clear();
    heard_.clear();
    arrivals_.clear();
}

bool arp_listener::send_request(std::uint32_t ip, std::string &error) {
    fw::arp_request_frame request;
    fw::build_arp_request(request, subnet_.own_mac.data(), htonl(subnet_.own_ip), htonl(ip));
    // The socket is bound to the LAN interface: the frame goes out there as it is.
    if (send(socket_.get(), request, sizeof request, 0) == static_cast<ssize_t>(sizeof request))
        return true;
    error = std::strerror(errno);
    return false;
}

void arp_listener::hear() {
    std::uint8_t frame[1600];
    auto broken = [this] {
        std::lock_guard<std::mutex> lock(mutex_);
        failed_ = true;
    };
    for (;;) {
        pollfd watched[2] = {{socket_.get(), POLLIN, 0}, {wake_read_.get(), POLLIN, 0}};
        if (poll(watched, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return broken();
        }
        if (watched[1].revents) return;
        sockaddr_ll from{};
        socklen_t from_length = sizeof from;
        ssize_t length = recvfrom(socket_.get(), frame, sizeof frame, MSG_DONTWAIT,
                                  reinterpret_cast<sockaddr *>(&from), &from_length);
        if (length < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return broken();  // the interface went away: the next pass opens a new socket
        }
        if (from.sll_pkttype == PACKET_OUTGOING) continue;  // the library's requests, looped back
        std::optional<arp_answer> answer =
            arp_sender(frame, static_cast<std::size_t>(length), subnet_);
        if (!answer) continue;
        std::lock_guard<std::mutex> lock(mutex_);
        if (answers_.size() >= max_heard_senders) continue;
        answers_.emplace(answer->mac, answer->ip);
        if (heard_.insert(answer->ip).second) {
            arrivals_.push_back(answer->ip);
            changed_.notify_all();
        }
    }
}

std::vector<std::uint32_t> arp_listener::heard_since(std::size_t &seen) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::uint32_t> news;
    if (seen < arrivals_.size())
        news.assign(arrivals_.begin() + static_cast<std::ptrdiff_t>(seen), arrivals_.end());
    seen = arrivals_.size();
    return news;
}

void arp_listener::wait_for_news(std::size_t seen,
                                 std::chrono::steady_clock::time_point deadline) const {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_until(lock, deadline, [&] { return arrivals_.size() > seen; });
}

bool arp_listener::heard(std::uint32_t ip) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return heard_.count(ip) != 0;
}

std::vector<arp_answer> arp_listener::answers() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<arp_answer> list;
    for (const auto &[mac, ip] : answers_) list.push_back({mac, ip});
    return list;
}

}  // namespace detector
