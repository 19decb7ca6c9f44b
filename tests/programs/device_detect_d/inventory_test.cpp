// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "detector_support.h"
#include "inventory.h"

namespace {

using detector::arp_answer;
using detector::inventory;
using detector_test::lan;
using detector_test::mac;

// Feeds an inventory with passes of ARP answers, and with single claims between passes, then
// compares the changes each call returns with the list of devices it leaves behind. A device is
// identified by its MAC, while its address can move, be shared or be one of several. Missed
// passes, standing conflicts and reports already made carry over from call to call, so the order
// of calls within a test is part of what it checks. Each test starts with an inventory of its own,
// whose constructor argument is the number of misses in a row that removes a device.
const auto phone = mac("02:00:00:00:00:0a");
const auto laptop = mac("02:00:00:00:00:0b");
const auto repeater = mac("02:00:00:00:00:0c");

const std::map<detector::mac_address, std::uint32_t> no_leases;

// Looks for the MAC at whatever address it has, unlike inventory::attached, which is also given an
// address.
bool attached(const inventory &devices, const detector::mac_address &who) {
    for (const auto &device : devices.devices())
        if (device.mac == who) return true;
    return false;
}

TEST(Inventory, DeviceLeavesAfterTheSetNumberOfMissedPassesInARow) {
    for (int limit : {1, 2, 3, 5}) {
        SCOPED_TRACE(limit);
        inventory devices(limit);
        auto first = devices.record_pass({{phone, lan(10)}, {laptop, lan(11)}}, no_leases);
        EXPECT_EQ(first.joined.size(), 2u);
        // Runs limit - 1 times: with a limit of 3 the phone survives misses 1 and 2 and leaves on
        // the third, and with a limit of 1 the loop is skipped.
        for (int miss = 1; miss < limit; ++miss) {
            auto changes = devices.record_pass({{laptop, lan(11)}}, no_leases);
            EXPECT_TRUE(attached(devices, phone)) << "miss " << miss;
            EXPECT_TRUE(changes.left.empty());
            EXPECT_TRUE(changes.joined.empty());
        }
        auto last = devices.record_pass({{laptop, lan(11)}}, no_leases);
        EXPECT_FALSE(attached(devices, phone));
        ASSERT_EQ(last.left.size(), 1u);
        EXPECT_EQ(last.left[0].mac, phone);
        // The pass that removes the phone has no answer from it, so this address comes from the
        // record kept since the first pass.
        EXPECT_EQ(last.left[0].ip, lan(10));
        EXPECT_TRUE(attached(devices, laptop));
    }
}

TEST(Inventory, AnAnswerBetweenMissesStartsTheCountAgain) {
    inventory devices(2);
    devices.record_pass({{phone, lan(10)}}, no_leases);
    devices.record_pass({}, no_leases);
    ASSERT_EQ(devices.devices().at(0).missed, 1);
    auto back = devices.record_pass({{phone, lan(10)}}, no_leases);
    EXPECT_TRUE(back.joined.empty()) << "it never left";
    EXPECT_EQ(devices.devices().at(0).missed, 0);
    // This is the second miss in total but the first since the answer. Without the reset the limit
    // of 2 would remove the phone here.
    devices.record_pass({}, no_leases);
    EXPECT_TRUE(attached(devices, phone));
    devices.record_pass({}, no_leases);
    EXPECT_FALSE(attached(devices, phone));
    // Gone and back: a new arrival.
    EXPECT_EQ(devices.record_pass({{phone, lan(10)}}, no_leases).joined.size(), 1u);
}

TEST(Inventory, MissingDeviceKeepsItsLastAddressAndAnAnswerMovesIt) {
    inventory devices(3);
    devices.record_pass({{phone, lan(10)}}, no_leases);
    devices.record_pass({}, no_leases);
    EXPECT_EQ(devices.devices().at(0).ip, lan(10));
    devices.record_pass({{phone, lan(20)}}, no_leases);
    // A new address for a known MAC changes its record; it does not add a second one.
    ASSERT_EQ(devices.devices().size(), 1u);
    EXPECT_EQ(devices.devices().at(0).ip, lan(20));
}

TEST(Inventory, DevicesAreOrderedByAddress) {
    inventory devices(3);
    // The input is neither in address order nor would sorting by MAC give the expected result.
    // Comparing addresses as text would also fail, since "100" sorts before "20" and "9".
    devices.record_pass({{phone, lan(100)}, {laptop, lan(9)}, {repeater, lan(20)}}, no_leases);
    ASSERT_EQ(devices.devices().size(), 3u);
    EXPECT_EQ(devices.devices()[0].ip, lan(9));
    EXPECT_EQ(devices.devices()[1].ip, lan(20));
    EXPECT_EQ(devices.devices()[2].ip, lan(100));
}

TEST(Inventory, MacAnsweringForManyAddressesIsOneDeviceReportedOnce) {
    inventory devices(3);
    std::vector<arp_answer> proxy;
    // Addresses .50 to .59 make ten. The second answer for .55 below must not raise the count to
    // eleven.
    for (unsigned n = 50; n < 60; ++n) proxy.push_back({repeater, lan(n)});
    proxy.push_back({phone, lan(10)});
    proxy.push_back({repeater, lan(55)});  // heard twice
    auto first = devices.record_pass(proxy, no_leases);
    ASSERT_EQ(devices.devices().size(), 2u);
    ASSERT_EQ(first.multi_address.size(), 1u);
    EXPECT_EQ(first.multi_address[0].mac, repeater);
    EXPECT_EQ(first.multi_address[0].addresses.size(), 10u);
    EXPECT_EQ(first.multi_address[0].chosen_ip, lan(50))
        << "the lowest, with nothing else to go by";
    EXPECT_EQ(first.joined.size(), 2u);

    EXPECT_TRUE(devices.record_pass(proxy, no_leases).multi_address.empty()) << "reported once";
    // Answering for one address again, then for many: a new report.
    devices.record_pass({{repeater, lan(57)}}, no_leases);
    // The single answer in the pass before ended the many-address state, so the same list is news
    // again. The phone missed that pass but is within the limit of 3.
    EXPECT_EQ(devices.record_pass(proxy, no_leases).multi_address.size(), 1u);
}

TEST(Inventory, AddressOfAManyAddressDeviceIsItsLeaseThenItsLastOne) {
    inventory devices(3);
    const std::vector<arp_answer> proxy = {
        {repeater, lan(30)}, {repeater, lan(40)}, {repeater, lan(50)}};
    devices.record_pass({{repeater, lan(40)}}, no_leases);
    // The answers include .30, which is lower, so keeping .40 shows that the previous address goes
    // before the lowest one.
    devices.record_pass(proxy, no_leases);
    EXPECT_EQ(devices.devices().at(0).ip, lan(40)) << "keeps the address it had";
    devices.record_pass(proxy, {{repeater, lan(50)}});
    EXPECT_EQ(devices.devices().at(0).ip, lan(50)) << "the lease decides";
    // .99 is not among the answered addresses, so the lease is passed over and the previous
    // address, now .50, stays.
    devices.record_pass(proxy, {{repeater, lan(99)}});
    EXPECT_EQ(devices.devices().at(0).ip, lan(50)) << "a lease it does not answer for does not";
}

bool marked(const inventory &devices, const detector::mac_address &who) {
    for (const auto &device : devices.devices())
        if (device.mac == who) return device.address_conflict;
    // A missing device fails the test here, so the false below cannot pass for "attached but not
    // marked".
    ADD_FAILURE() << "not attached";
    return false;
}

TEST(Inventory, TwoMacsForOneAddressAreAConflictReportedOnceAndBothMarked) {
    inventory devices(3);
    const std::vector<arp_answer> clash = {
        {phone, lan(10)}, {laptop, lan(10)}, {repeater, lan(30)}};
    auto first = devices.record_pass(clash, no_leases);
    ASSERT_EQ(devices.devices().size(), 3u) << "one record per MAC";
    ASSERT_EQ(first.conflicts.size(), 1u);
    EXPECT_EQ(first.conflicts[0].ip, lan(10));
    EXPECT_EQ(first.conflicts[0].macs, (std::vector<detector::mac_address>{phone, laptop}));
    EXPECT_TRUE(marked(devices, phone));
    EXPECT_TRUE(marked(devices, laptop));
    EXPECT_FALSE(marked(devices, repeater));

    EXPECT_TRUE(devices.record_pass(clash, no_leases).conflicts.empty()) << "reported once";
    // A pass in which nobody answers for it keeps the conflict standing.
    devices.record_pass({{repeater, lan(30)}}, no_leases);
    EXPECT_TRUE(marked(devices, phone));
    // One MAC alone for the address settles it.
    devices.record_pass({{phone, lan(10)}}, no_leases);
    EXPECT_FALSE(marked(devices, phone));
    EXPECT_FALSE(marked(devices, laptop));
    // Back again: a new report, and a third MAC makes it another one.
    EXPECT_EQ(devices.record_pass(clash, no_leases).conflicts.size(), 1u);
    // The conflict between two MACs still stands from the pass before; the larger set of MACs is
    // what makes this a new report.
    auto three =
        devices.record_pass({{phone, lan(10)}, {laptop, lan(10)}, {repeater, lan(10)}}, no_leases);
    ASSERT_EQ(three.conflicts.size(), 1u);
    EXPECT_EQ(three.conflicts[0].macs.size(), 3u);
}

TEST(Inventory, AConflictEndsWhenAllButOneOfItsDevicesHaveLeft) {
    inventory devices(1);
    devices.record_pass({{phone, lan(10)}, {laptop, lan(10)}}, no_leases);
    ASSERT_TRUE(marked(devices, phone));
    // Nobody answers for .10 in this pass, which alone would keep a conflict standing. It ends
    // because the laptop is removed and the phone has moved to .11.
    devices.record_pass({{phone, lan(11)}}, no_leases);  // the laptop leaves (one miss is all)
    ASSERT_FALSE(attached(devices, laptop));
    EXPECT_FALSE(marked(devices, phone));
}

TEST(Inventory, ClaimsBetweenPassesJoinMoveAndMarkATakeoverUntilTheOldHolderIsSettled) {
    using kind = detector::claim_change::kind;
    inventory devices(3);
    // Two addresses for the repeater in one pass make it a many-address device, which the claim
    // for .22 below relies on.
    devices.record_pass({{phone, lan(10)}, {repeater, lan(20)}, {repeater, lan(21)}}, no_leases);

    auto joined = devices.claim(laptop, lan(11));
    EXPECT_EQ(joined.what, kind::joined);
    EXPECT_TRUE(joined.old_holders.empty());
    // Repeating a claim changes nothing, so a caller can pass on each frame it hears without
    // reporting a device twice.
    EXPECT_EQ(devices.claim(laptop, lan(11)).what, kind::none) << "already there";
    EXPECT_EQ(devices.claim(repeater, lan(22)).what, kind::none)
        << "a MAC of several addresses waits for the pass";

    auto moved = devices.claim(laptop, lan(12));
    EXPECT_EQ(moved.what, kind::moved);
    EXPECT_EQ(moved.old_ip, lan(11));
    EXPECT_TRUE(devices.attached(laptop, lan(12)));

    // The laptop takes the phone's address: both marked, until the phone is settled.
    auto takeover = devices.claim(laptop, lan(10));
    // The claim moves the laptop from .12 to .10 at once but does not remove the phone; it names
    // the phone as a holder still to be settled.
    ASSERT_EQ(takeover.old_holders, std::vector<detector::mac_address>{phone});
    for (const auto &device : devices.devices())
        if (device.ip == lan(10)) {
            EXPECT_TRUE(device.address_conflict);
        }
    EXPECT_EQ(devices.conflict_at(lan(10)).size(), 2u);
    // Replace needs both the MAC and the address to match, so an outdated request cannot remove a
    // device that has moved.
    EXPECT_FALSE(devices.replace(phone, lan(11))) << "not attached there";
    EXPECT_TRUE(devices.replace(phone, lan(10)));
    EXPECT_FALSE(attached(devices, phone));
    EXPECT_TRUE(devices.conflict_at(lan(10)).empty());
    // With the phone gone the laptop is the one holder of .10, and its own mark has to go too.
    for (const auto &device : devices.devices()) EXPECT_FALSE(device.address_conflict);
}

}  // namespace
