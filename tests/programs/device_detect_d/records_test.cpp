// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "attached_marks.h"
#include "common/heap.h"
#include "detector_support.h"
#include "records.h"

namespace {

using detector::attached_device;
using detector::device_sources;
using detector::known_identity;
using detector_test::lan;
using detector_test::mac;

// The tests build the attached-device table from hand-made sources and check the records byte for
// byte and field by field. Each test fills the fixture's sources, keyed by MAC address, and passes
// a list of attached devices to build(), which runs the table builder. The last test skips the
// table and calls the functions that derive a detected identity and list the devices whose
// remembered record needs an update. Most expectations concern precedence: which source supplies a
// field when several hold one, and what is left when none does.
const auto printer = mac("02:00:00:00:00:0a");
const auto tv = mac("02:00:00:00:00:0b");

// googletest makes a new fixture object for each test, so sources filled in one test do not reach
// the next. Within one test they stay until reset.
struct Records : testing::Test {
    device_sources sources;
    fw::heap_ptr<br_device_info_table> table = fw::zeroed_heap<br_device_info_table>();

    // The result refers to the first record inside the fixture's table, so the next build()
    // changes what an earlier reference shows. A caller that wants another record, or the count,
    // reads the table itself.
    const br_device_info &build(const std::vector<attached_device> &devices) {
        detector::build_attached_table(devices, sources, "br0", *table);
        return table->devices[0];
    }
};

TEST_F(Records, OneWiredRecordPerDeviceWithEntryNumbersInOrder) {
    sources.user_agents[tv] = "SmartTV/1.0";
    sources.module_interfaces[tv] = "eth1";
    // An interface entry that exists but is empty must act like no entry: the record gets "br0",
    // the LAN name that build() passes in.
    sources.module_interfaces[printer] = "";
    build({{printer, lan(10), 0}, {tv, lan(11), 2}});
    ASSERT_EQ(table->count, 2);
    const br_device_info &first = table->devices[0], &second = table->devices[1];
    EXPECT_EQ(std::memcmp(first.mac, printer.data(), 6), 0);
    EXPECT_EQ(first.ip, lan(10));
    EXPECT_EQ(first.entry_no, 0);
    EXPECT_EQ(second.entry_no, 1);
    EXPECT_STREQ(first.connection, "Wired");
    EXPECT_STREQ(first.connInterface, "br0") << "no interface from the module: the LAN's";
    EXPECT_STREQ(second.connInterface, "eth1");
    EXPECT_STREQ(first.userAgent, "");
    EXPECT_STREQ(second.userAgent, "SmartTV/1.0");
    EXPECT_EQ(second.ip, lan(11));
}

TEST_F(Records, AddressConflictIsMarkedInTheRecordsReservedBytesAlone) {
    // Both devices have the same address, yet only the one whose last member is true is marked.
    // The builder takes the conflict from its input.
    build({{printer, lan(10), 0, true}, {tv, lan(10), 0, false}});
    ASSERT_EQ(table->count, 2);
    EXPECT_EQ(attached_marks::flags_of(table->devices[0]), attached_marks::address_conflict);
    EXPECT_EQ(attached_marks::flags_of(table->devices[1]), 0);
    const unsigned char unmarked[sizeof table->devices[1].reserved_336] = {};
    EXPECT_EQ(std::memcmp(table->devices[1].reserved_336, unmarked, sizeof unmarked), 0);
    // A record someone else filled the reserved bytes of carries no marks.
    br_device_info other{};
    // Bytes of 0xFF have every flag bit set, so flags_of() has to recognise its own marks before
    // it reports any bits.
    std::memset(other.reserved_336, 0xFF, sizeof other.reserved_336);
    EXPECT_EQ(attached_marks::flags_of(other), 0);
}

// Each field is chosen on its own. In the last row the user gave only a type, so the record takes
// its name from the lease, its type from the user and its model from the remembered record.
TEST_F(Records, UserSetFieldsWinAndEmptyOnesFallBackToDetection) {
    struct row {
        const char *what;
        known_identity user;  // user-defined record (name, type, model)
        bool has_user;
        // An empty string differs from nullptr: it makes a lease entry without a host name, and
        // the remembered name is then used.
        const char *lease_name;     // nullptr: no lease
        known_identity remembered;  // auto-detected record
        bool has_remembered;
        const char *name, *type, *model;
    } rows[] = {
        {"nothing known", {}, false, nullptr, {}, false, "", "", ""},
        {"lease name", {}, false, "printer-lobby", {}, false, "printer-lobby", "", ""},
        {"lease over remembered name",
         {},
         false,
         "printer-new",
         {"printer-old", "Printer", "LaserJet"},
         true,
         "printer-new",
         "Printer",
         "LaserJet"},
        {"remembered when the lease has no name",
         {},
         false,
         "",
         {"printer-old", "Printer", ""},
         true,
         "printer-old",
         "Printer",
         ""},
        {"user over all",
         {"Lobby printer", "Office", "X1"},
         true,
         "printer-lobby",
         {"old", "Printer", "LaserJet"},
         true,
         "Lobby printer",
         "Office",
         "X1"},
        {"user type only",
         {"", "Office", ""},
         true,
         "printer-lobby",
         {"old", "Printer", "LaserJet"},
         true,
         "printer-lobby",
         "Office",
         "LaserJet"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        // All rows use the same MAC address, so without this reset a lease or identity from the
        // previous row would still apply.
        sources = {};
        if (r.has_user) sources.user_defined[printer] = r.user;
        if (r.lease_name) sources.leases[printer] = {lan(10), r.lease_name};
        if (r.has_remembered) sources.auto_detected[printer] = r.remembered;
        const br_device_info &record = build({{printer, lan(10), 0}});
        EXPECT_STREQ(record.name, r.name);
        EXPECT_STREQ(record.type, r.type);
        EXPECT_STREQ(record.model, r.model);
    }
}

TEST_F(Records, TextIsCutToWhatEachFieldKeeps) {
    const std::string long_text(60, 'x');
    sources.user_defined[printer] = {long_text, long_text, long_text};
    sources.user_agents[printer] = std::string(200, 'a');
    const br_device_info &record = build({{printer, lan(10), 0}});
    // Building a string from the field reads up to its terminator, so the exact length also shows
    // that the cut text is terminated. Of 60 characters the name keeps 32, the type and model 31.
    EXPECT_EQ(std::string(record.name), std::string(32, 'x'));
    EXPECT_EQ(std::string(record.type), std::string(31, 'x'));
    EXPECT_EQ(std::string(record.model), std::string(31, 'x'));
    EXPECT_EQ(std::string(record.userAgent), std::string(127, 'a'));
}

TEST_F(Records, QosValuesAreTheUsersWhenSetElseTheHistorys) {
    sources.history[printer] = {7, 3, 1.5, 2.25};
    sources.history[tv] = {7, 3, 0, 0};
    known_identity user;
    // Only the type id is set here, so the TV's record takes 12 from the user but still priority 3
    // from its history.
    user.iqos_dev_type_id = 12;
    sources.user_defined[tv] = user;
    build({{printer, lan(10), 0}, {tv, lan(11), 0}});
    EXPECT_EQ(table->devices[0].iqos_dev_type_id, 7);
    EXPECT_EQ(table->devices[0].iqos_priority, 3);
    EXPECT_EQ(table->devices[0].down_speed, 1.5);
    EXPECT_EQ(table->devices[0].up_speed, 2.25);
    EXPECT_EQ(table->devices[1].iqos_dev_type_id, 12);
    EXPECT_EQ(table->devices[1].iqos_priority, 3);
}

TEST_F(Records, TableHoldsAtMost256Devices) {
    std::vector<attached_device> many;
    for (unsigned i = 0; i < 300; ++i) {
        detector::mac_address m = mac("02:00:00:00:00:00");
        // The index is spread over two bytes to keep all 300 addresses distinct: 299 becomes 01
        // and 2b, where one byte alone would repeat after 256.
        m[4] = static_cast<std::uint8_t>(i >> 8);
        m[5] = static_cast<std::uint8_t>(i);
        many.push_back({m, (203u << 24) | (113u << 16) | i, 0});
    }
    // With the table full of 0xff beforehand, the zero expected in reserved_4 can only come from
    // the builder.
    std::memset(table.get(), 0xff, sizeof *table);  // overwritten whole
    build(many);
    EXPECT_EQ(table->count, BR_DEVICE_INFO_MAX);
    EXPECT_EQ(table->devices[255].entry_no, 255);
    EXPECT_EQ(table->reserved_4, 0);
}

TEST_F(Records, AutoDetectedTableIsFedWhatItLacksAndNotTheUsersName) {
    sources.leases[printer] = {lan(10), "printer-lobby"};
    sources.user_defined[printer] = {"Lobby printer", "", ""};
    const std::vector<attached_device> both = {{printer, lan(10), 0}, {tv, lan(11), 0}};
    // The TV has no lease and no other source, yet it is listed too: being absent from the
    // remembered table is enough.
    auto updates = detector::auto_detected_updates(both, sources);
    ASSERT_EQ(updates.size(), 2u) << "neither is in the table yet";
    EXPECT_EQ(detector::detected_identity(printer, sources).name, "printer-lobby");

    sources.auto_detected[printer] = {"printer-lobby", "Printer", ""};
    sources.auto_detected[tv] = {"tv", "", ""};
    EXPECT_TRUE(detector::auto_detected_updates(both, sources).empty()) << "the table holds both";
    // Only the host name changes. It now differs from the remembered "printer-lobby", so the
    // printer alone is listed; the TV, without a lease, keeps its remembered name.
    sources.leases[printer].hostname = "printer-2";
    updates = detector::auto_detected_updates(both, sources);
    ASSERT_EQ(updates.size(), 1u) << "the lease renamed it";
    EXPECT_EQ(updates[0], printer);
}

}  // namespace
