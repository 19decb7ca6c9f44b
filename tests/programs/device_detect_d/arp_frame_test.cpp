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
    // The destination is the MAC that router_subnet() gives the router. With the sender's MAC
    // after it, the EtherType lands at offset 12.
    std::vector<std::uint8_t> frame = {0x02, 0x00, 0x5e, 0x00, 0x01, 0x01};
    for (std::uint8_t b : sender) frame.push_back(b);
    // These nine bytes fill offsets 12 to 20: EtherType 0x0806, Ethernet hardware, IPv4 protocol,
    // lengths 6 and 4, and the high byte of the operation. The tests below patch offsets 13 and 18
    // by number, so this layout must not shift.
    for (std::uint8_t b : {0x08, 0x06, 0x00, 0x01, 0x08, 0x00, 0x06, 0x04, 0x00})
        frame.push_back(b);
    frame.push_back(static_cast<std::uint8_t>(operation));
    for (std::uint8_t b : sender) frame.push_back(b);
    // The highest byte goes first, as on the wire: lan(10) becomes 198, 51, 100, 10 at offsets 28
    // to 31.
    for (int shift : {24, 16, 8, 0}) frame.push_back(static_cast<std::uint8_t>(ip >> shift));
    // The target fields end the ARP part at offset 41, with the router's address at 38 to 41
    // unless a test overwrites it.
    frame.insert(frame.end(), {0x02, 0x00, 0x5e, 0x00, 0x01, 0x01, 198, 51, 100, 1});
    // Zeros pad the 42 bytes to 60, the shortest Ethernet frame without its checksum, so the
    // parser also has to accept trailing bytes.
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
    // An Ethernet header of 14 bytes and an ARP body of 28 make 42, so 41 cuts off the last byte
    // of the target address.
    truncated.resize(41);
    EXPECT_FALSE(detector::arp_sender(truncated.data(), truncated.size(), subnet));
    auto not_arp = arp_frame(2, host, lan(10));
    not_arp[13] = 0x00;  // EtherType 0x0800
    EXPECT_FALSE(detector::arp_sender(not_arp.data(), not_arp.size(), subnet));
    auto long_hardware = arp_frame(2, host, lan(10));
    // Offset 18 is the hardware address length. With 8 instead of 6 the sender and target fields
    // would sit elsewhere, so the fixed offsets would no longer hold.
    long_hardware[18] = 8;
    EXPECT_FALSE(detector::arp_sender(long_hardware.data(), long_hardware.size(), subnet));
}

TEST(ArpFrame, WhatAFrameClaims) {
    using kind = detector::arp_claim::kind;
    const auto subnet = detector_test::router_subnet();
    const auto host = mac("02:00:00:00:00:0a");
    // Takes the frame by value and overwrites the target address at offsets 38 to 41, highest byte
    // first. Frames that skip this helper stay aimed at the router.
    auto targeting = [](std::vector<std::uint8_t> frame, std::uint32_t target) {
        for (int i = 0; i < 4; ++i) frame[38 + i] = static_cast<std::uint8_t>(target >> (24 - 8 * i));
        return frame;
    };
    struct row {
        const char *what;
        std::vector<std::uint8_t> frame;
        kind expected;
        std::uint32_t ip;
        bool to_router;
    } rows[] = {
        {"a probe names the address checked", targeting(arp_frame(1, host, 0), lan(10)),
         kind::probe, lan(10), false},
        {"an announcement", targeting(arp_frame(1, host, lan(10)), lan(10)), kind::announcement,
         lan(10), false},
        {"a request for another device", targeting(arp_frame(1, host, lan(10)), lan(11)),
         kind::request, lan(10), false},
        {"an answer to the router", arp_frame(2, host, lan(10)), kind::reply, lan(10), true},
        {"an answer to another device", targeting(arp_frame(2, host, lan(10)), lan(11)),
         kind::reply, lan(10), false},
    };
    for (const row &r : rows) {
        auto claim = detector::arp_claim_of(r.frame.data(), r.frame.size(), subnet);
        ASSERT_TRUE(claim) << r.what;
        EXPECT_EQ(claim->what, r.expected) << r.what;
        EXPECT_EQ(claim->ip, r.ip) << r.what;
        EXPECT_EQ(claim->to_router, r.to_router) << r.what;
        EXPECT_EQ(claim->mac, host) << r.what;
    }
    auto own = arp_frame(1, subnet.own_mac, lan(1));
    EXPECT_FALSE(detector::arp_claim_of(own.data(), own.size(), subnet));
    // With a zero sender the target is the address that gets checked, and the broadcast address
    // cannot belong to a device.
    auto probe_of_broadcast = targeting(arp_frame(1, host, 0), lan(255));
    EXPECT_FALSE(detector::arp_claim_of(probe_of_broadcast.data(), probe_of_broadcast.size(), subnet));
}

}  // namespace
