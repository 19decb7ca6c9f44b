// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <vector>

#include "arp_listener.h"
#include "detector_support.h"

namespace {

using detector_test::lan;
using detector_test::mac;

// An Ethernet frame carrying ARP: operation, sender MAC and address.
std::vector<std::uint8_t> arp_frame(std::uint16_t operation, const detector::mac_address &sender,
                                    std::uint32_t ip) {
    std::vector<std::uint8_t> frame = {0x02, 0x00, 0x5e, 0x00, 0x01, 0x01};
    for (std::uint8_t b : sender) frame.push_back(b);
    for (std::uint8_t b : {0x08, 0x06, 0x00, 0x01, 0x08, 0x00, 0x06, 0x04, 0x00})
        frame.push_back(b);
    frame.push_back(static_cast<std::uint8_t>(operation));
    for (std::uint8_t b : sender) frame.push_back(b);
    for (int shift : {24, 16, 8, 0}) frame.push_back(static_cast<std::uint8_t>(ip >> shift));
    frame.insert(frame.end(), {0x02, 0x00, 0x5e, 0x00, 0x01, 0x01, 198, 51, 100, 1});
    frame.resize(60, 0);
    return frame;
}

TEST(ArpFrame, SenderOfRepliesAndRequestsFromLanDevices) {
    const auto subnet = detector_test::router_subnet();
    const auto host = mac("02:00:00:00:00:0a");
    for (std::uint16_t operation : {1, 2}) {
        auto frame = arp_frame(operation, host, lan(10));
        auto answer = detector::arp_sender(frame.data(), frame.size(), subnet);
        ASSERT_TRUE(answer) << operation;
        EXPECT_EQ(answer->mac, host);
        EXPECT_EQ(answer->ip, lan(10));
    }
}

TEST(ArpFrame, FramesThatSayNothingAboutADevice) {
    const auto subnet = detector_test::router_subnet();
    const auto host = mac("02:00:00:00:00:0a");
    struct row {
        const char *what;
        std::vector<std::uint8_t> frame;
    } rows[] = {
        {"the router's own request", arp_frame(1, subnet.own_mac, lan(1))},
        {"address probe from 0.0.0.0", arp_frame(1, host, 0)},
        {"outside the subnet", arp_frame(2, host, (203u << 24) | (113u << 16) | 7)},
        {"broadcast address", arp_frame(2, host, lan(255))},
        {"operation 3 (RARP)", arp_frame(3, host, lan(10))},
    };
    for (const row &r : rows)
        EXPECT_FALSE(detector::arp_sender(r.frame.data(), r.frame.size(), subnet)) << r.what;
    auto truncated = arp_frame(2, host, lan(10));
    truncated.resize(41);
    EXPECT_FALSE(detector::arp_sender(truncated.data(), truncated.size(), subnet));
    auto not_arp = arp_frame(2, host, lan(10));
    not_arp[13] = 0x00;  // EtherType 0x0800
    EXPECT_FALSE(detector::arp_sender(not_arp.data(), not_arp.size(), subnet));
    auto long_hardware = arp_frame(2, host, lan(10));
    long_hardware[18] = 8;
    EXPECT_FALSE(detector::arp_sender(long_hardware.data(), long_hardware.size(), subnet));
}

}  // namespace
