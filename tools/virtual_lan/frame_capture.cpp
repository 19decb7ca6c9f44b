// SPDX-License-Identifier: MIT
#include "frame_capture.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

namespace fwlan {
namespace {

// Room for a full subnet scan and its replies before anyone reads.
constexpr int receive_buffer_bytes = 8 << 20;

// The offsets assume an untagged Ethernet header: bytes 12 and 13 are the EtherType, 20 and 21 the
// ARP operation in network order. The 42 bytes are 14 of Ethernet and 28 of ARP for IPv4, so a
// frame that passes is long enough for arp_sender (28 to 31) and arp_target (38 to 41).
bool is_arp(const captured_frame &frame, std::uint8_t operation) {
    const auto &b = frame.bytes;
    return b.size() >= 42 && b[12] == 0x08 && b[13] == 0x06 && b[20] == 0 && b[21] == operation;
}

std::string dotted(const std::vector<std::uint8_t> &bytes, size_t at) {
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", bytes[at], bytes[at + 1], bytes[at + 2],
                  bytes[at + 3]);
    return text;
}

}  // namespace

frame_capture::frame_capture(const std::string &ifname) {
    int fd = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(ETH_P_ALL));
    if (fd < 0) {
        std::perror("frame_capture: socket");
        return;
    }
    int size = receive_buffer_bytes;
    // SO_RCVBUFFORCE may exceed the system's rmem_max but needs CAP_NET_ADMIN; without it the
    // plain option still gets as much as that limit allows.
    if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    // Microseconds are plenty for millisecond pacing, and qemu-user (the armv7 run) passes this
    // control message on; it drops SO_TIMESTAMPNS's.
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_TIMESTAMP, &on, sizeof on);
    sockaddr_ll address{};
    address.sll_family = AF_PACKET;
    address.sll_protocol = htons(ETH_P_ALL);
    address.sll_ifindex = static_cast<int>(if_nametoindex(ifname.c_str()));
    // An unknown interface gives index 0, which bind would take as "every interface", so it has to
    // be refused here.
    if (address.sll_ifindex == 0 ||
        bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        std::perror(("frame_capture: " + ifname).c_str());
        close(fd);
        return;
    }
    // Set only once bound: after a failure above it stays -1, ready() is false and take() returns
    // nothing.
    socket_ = fd;
}

frame_capture::~frame_capture() {
    if (socket_ >= 0) close(socket_);
}

std::vector<captured_frame> frame_capture::take(int wait_ms) {
    std::vector<captured_frame> frames;
    if (socket_ < 0) return frames;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The monotonic clock keeps the wait right when the wall clock is set, unlike the frames' own
    // time stamps.
    const std::int64_t deadline = now.tv_sec * 1000LL + now.tv_nsec / 1000000 + wait_ms;
    for (;;) {
        clock_gettime(CLOCK_MONOTONIC, &now);
        std::int64_t left = deadline - (now.tv_sec * 1000LL + now.tv_nsec / 1000000);
        pollfd ready{socket_, POLLIN, 0};
        // Past the deadline the timeout is 0, not negative, which would block forever. Frames
        // already queued are therefore still drained, also with wait_ms 0, and the loop ends when
        // poll finds none or fails.
        if (poll(&ready, 1, left > 0 ? static_cast<int>(left) : 0) <= 0) break;
        std::uint8_t buffer[2048];
        alignas(cmsghdr) char control[256];
        sockaddr_ll from{};
        iovec data{buffer, sizeof buffer};
        msghdr message{};
        message.msg_name = &from;
        message.msg_namelen = sizeof from;
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        // If the frame poll announced is gone, this gives EAGAIN rather than blocking past the
        // deadline. A frame longer than the buffer is cut to 2048 bytes.
        ssize_t n = recvmsg(socket_, &message, MSG_DONTWAIT);
        if (n < 0) {
            // ENETDOWN is the socket's note that the interface went down (or was down at bind):
            // it stays bound, and captures again once the interface is up.
            if (errno == EINTR || errno == EAGAIN || errno == ENETDOWN) continue;
            break;
        }
        captured_frame frame;
        frame.bytes.assign(buffer, buffer + n);
        frame.outgoing = from.sll_pkttype == PACKET_OUTGOING;
        for (cmsghdr *c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMP) {
                timeval stamp;
                // Copied out, since CMSG_DATA need not be aligned for a timeval.
                std::memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
                // For example 5 s and 250 us give 5000250000 ns. Without a time stamp message
                // time_ns stays 0.
                frame.time_ns = stamp.tv_sec * 1000000000LL + stamp.tv_usec * 1000LL;
            }
        }
        frames.push_back(std::move(frame));
    }
    return frames;
}

std::vector<captured_frame> sent_arp_requests(const std::vector<captured_frame> &frames) {
    std::vector<captured_frame> requests;
    for (const captured_frame &frame : frames)
        if (frame.outgoing && is_arp(frame, 1)) requests.push_back(frame);
    return requests;
}

std::vector<captured_frame> received_arp_replies(const std::vector<captured_frame> &frames) {
    std::vector<captured_frame> replies;
    for (const captured_frame &frame : frames)
        if (!frame.outgoing && is_arp(frame, 2)) replies.push_back(frame);
    return replies;
}

// Needs a frame of at least 42 bytes, such as those the two filters above return: the target
// address is 24 bytes into the ARP part, 14 + 24 = 38.
std::string arp_target(const captured_frame &frame) { return dotted(frame.bytes, 38); }

// The same precondition as arp_target; the sender address is 14 bytes into the ARP part, 14 + 14 =
// 28.
std::string arp_sender(const captured_frame &frame) { return dotted(frame.bytes, 28); }

std::string ethernet_destination(const captured_frame &frame) {
    if (frame.bytes.size() < 6) return "";
    char text[18];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", frame.bytes[0],
                  frame.bytes[1], frame.bytes[2], frame.bytes[3], frame.bytes[4], frame.bytes[5]);
    return text;
}

}  // namespace fwlan
