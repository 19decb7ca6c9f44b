// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "candidates.h"
#include "detector_support.h"

namespace {

using detector::candidate;
using detector_test::lan;
using detector_test::mac;

std::vector<std::uint32_t> addresses(const std::vector<candidate> &list) {
    std::vector<std::uint32_t> out;
    for (const candidate &entry : list) out.push_back(entry.ip);
    return out;
}

TEST(ProbeList, LeaseAddressesFillTheGapsAndOnlyDeviceAddressesAreAsked) {
    detector::device_sources sources;
    sources.leases[mac("02:00:00:00:00:0b")] = {lan(11), "laptop"};
    sources.leases[mac("02:00:00:00:00:0e")] = {(203u << 24) | (113u << 16) | 5, "elsewhere"};
    const std::vector<candidate> library = {
        {mac("02:00:00:00:00:0a"), lan(10), ""},            // from the module
        {mac("02:00:00:00:00:0b"), 0, "laptop"},            // a lease only: address from the lease
        {mac("02:00:00:00:00:0c"), 0, "no-lease-address"},  // nothing to ask
        {mac("02:00:00:00:00:0e"), 0, "elsewhere"},         // leased outside the subnet
        {mac("02:00:00:00:00:0f"), lan(10), ""},            // the same address again
        {mac("02:00:00:00:00:10"), lan(1), ""},             // the router itself
        {mac("02:00:00:00:00:11"), lan(255), ""},           // broadcast
        {mac("02:00:00:00:00:12"), lan(0), ""},             // network
        {mac("02:00:00:00:00:13"), lan(12), ""},            // from the ARP cache
    };
    const std::vector<detector::attached_device> attached = {
        {mac("02:00:00:00:00:14"), lan(40), 0},  // found by a subnet scan
        {mac("02:00:00:00:00:0a"), lan(10), 1},  // listed already
    };
    auto list = detector::probe_list(library, sources, attached, detector_test::router_subnet());
    EXPECT_EQ(addresses(list), (std::vector<std::uint32_t>{lan(10), lan(11), lan(12), lan(40)}));
    EXPECT_EQ(list[1].mac, mac("02:00:00:00:00:0b"));
    EXPECT_EQ(list[1].name, "laptop");
}

TEST(LanSubnet, DeviceAddressesByPrefixLength) {
    detector::lan_subnet subnet = detector_test::router_subnet();
    EXPECT_TRUE(subnet.holds_device(lan(2)));
    EXPECT_TRUE(subnet.holds_device(lan(254)));
    EXPECT_FALSE(subnet.holds_device(0));
    EXPECT_FALSE(subnet.holds_device((198u << 24) | (51u << 16) | (101u << 8) | 2));
    subnet.netmask = 0xFFFFFFFEu;  // /31: both addresses are hosts
    subnet.own_ip = lan(2);
    EXPECT_TRUE(subnet.holds_device(lan(3)));
    EXPECT_FALSE(subnet.holds_device(lan(2)));
    subnet.netmask = 0xFFFFFFFFu;  // /32: nobody else
    EXPECT_FALSE(subnet.holds_device(lan(3)));
}

}  // namespace
