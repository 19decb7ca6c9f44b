// SPDX-License-Identifier: MIT
// Frames seen on an interface, taken with a packet socket.
//
// A frame sent on a software interface (bridge, veth) reaches the capture within the sending
// call, so everything a function sent is in the capture once that function has returned.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fwlan {

struct captured_frame {
    std::vector<std::uint8_t> bytes;
    std::int64_t time_ns = 0;  // the kernel's time stamp (CLOCK_REALTIME, to the microsecond)
    bool outgoing = false;     // sent by this namespace, rather than received from the link
};

class frame_capture {
public:
    explicit frame_capture(const std::string &ifname);
    ~frame_capture();
    frame_capture(const frame_capture &) = delete;
    frame_capture &operator=(const frame_capture &) = delete;

    bool ready() const { return socket_ >= 0; }

    // Everything captured since the last call; with wait_ms, also what arrives within that time.
    std::vector<captured_frame> take(int wait_ms = 0);

private:
    int socket_ = -1;
};

// The ARP requests among `frames` that this namespace sent (EtherType 0x0806, operation 1).
std::vector<captured_frame> sent_arp_requests(const std::vector<captured_frame> &frames);
// The ARP replies among `frames` received from the link (operation 2).
std::vector<captured_frame> received_arp_replies(const std::vector<captured_frame> &frames);

// The target protocol address of an ARP frame, as dotted quad text.
std::string arp_target(const captured_frame &frame);
// The sender protocol address of an ARP frame, as dotted quad text.
std::string arp_sender(const captured_frame &frame);
// The Ethernet destination of a frame, "aa:bb:cc:dd:ee:ff" (lower case).
std::string ethernet_destination(const captured_frame &frame);

}  // namespace fwlan
