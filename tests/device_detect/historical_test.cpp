// SPDX-License-Identifier: MIT
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "fwshared.h"
#include "images.h"
#include "sandbox.h"

namespace {

using fwtest::image;
using fwtest::ipv4;
using fwtest::make_image;
using fwtest::shell;

// Exercises the shared-memory table of devices seen earlier: how it is filled from the module's
// ARP table, how its QoS values are set and read by MAC, and how it is looked up and printed.
// Tests prepare state either by loading ARP entries and running the update, or by building a table
// image locally and writing it to the segment. Results come back as a fresh copy of the segment or
// through the getters. The segment must exist before these calls, so the fixtures create it first;
// the lookup and dump tests need only a local image.
constexpr int historical_key = 0x11223348;

// Gives distinct addresses for group 0 to 255 and index 0 to 65535, the index being split over the
// last two bytes: index 255 ends in 00:ff, index 256 in 01:00. The 17 characters and the
// terminator fill the buffer exactly.
std::string mac_text(int group, int index) {
    char text[18];
    std::snprintf(text, sizeof text, "02:00:5e:%02x:%02x:%02x", group, index / 256, index % 256);
    return text;
}

// Holds the six-byte form that the by-MAC calls take as a pointer, so the object has to outlive
// the call it is passed to.
struct mac_address {
    unsigned char bytes[6];
    explicit mac_address(const std::string &text) { fwtest::mac_bytes(text.c_str(), bytes); }
};

// Returns a snapshot: later changes in the segment do not show in it, so tests read again after
// each update. The check is EXPECT because ASSERT cannot be used in a function that returns a
// value.
image<br_historical_device_table> read_table() {
    auto table = make_image<br_historical_device_table>();
    EXPECT_EQ(shared_br_device_detect_read_historical_device_info_from_shared_memory(table.get()),
              0);
    return table;
}

// Appends to the caller's image only; the segment changes when that image is written. The count
// must be 0 to 255 on entry, as it is used as the index before it is raised. The QoS fields keep
// what the image held.
void add_record(br_historical_device_table &table, const std::string &mac, std::uint32_t ip) {
    br_historical_device_info &record = table.records[table.count++];
    fwtest::mac_bytes(mac.c_str(), record.mac);
    record.ip = ip;
}

// Equality compares the speeds exactly, without a tolerance. The tests use values such as 1.5,
// 2.25 and 0.125, which binary floating point represents without rounding.
struct qos {
    int type_id, priority;
    double down, up;
    bool operator==(const qos &) const = default;
};

// Stores the values through three separate calls, each of which must return 0. That status does
// not prove a record was changed: it is also expected for a MAC that is not in the table. A failed
// ASSERT leaves this helper but not the calling test.
void set_qos(const std::string &mac, const qos &values) {
    mac_address address(mac);
    ASSERT_EQ(
        shared_br_device_detect_set_historical_device_info_iqos_dev_type_id_to_shared_memory_by_mac(
            address.bytes, values.type_id),
        0);
    ASSERT_EQ(
        shared_br_device_detect_set_historical_device_info_iqos_priority_to_shared_memory_by_mac(
            address.bytes, values.priority),
        0);
    ASSERT_EQ(
        shared_br_device_detect_set_historical_device_info_down_up_speed_to_shared_memory_by_mac(
            address.bytes, values.down, values.up),
        0);
}

qos get_qos(const std::string &mac) {
    mac_address address(mac);
    // The getters have to overwrite these: a getter that returned 0 without storing anything would
    // show up as -1 instead of the expected zero.
    qos values{-1, -1, -1, -1};
    EXPECT_EQ(
        shared_br_device_detect_get_historical_device_info_iqos_dev_type_id_from_shared_memory_by_mac(
            address.bytes, &values.type_id),
        0);
    EXPECT_EQ(
        shared_br_device_detect_get_historical_device_info_iqos_priority_from_shared_memory_by_mac(
            address.bytes, &values.priority),
        0);
    EXPECT_EQ(
        shared_br_device_detect_get_historical_device_info_down_up_speed_from_shared_memory_by_mac(
            address.bytes, &values.down, &values.up),
        0);
    return values;
}

// Prints lower-case hex like mac_text, so that the two can be compared as strings.
std::string record_mac(const br_historical_device_info &record) {
    char text[18];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", record.mac[0], record.mac[1],
                  record.mac[2], record.mac[3], record.mac[4], record.mac[5]);
    return text;
}

// Makes only the segment, without loading the module, for tests that never run the update. The
// size covers the whole table, since reads and writes transfer a full image.
struct HistoricalTable : testing::Test {
    void SetUp() override {
        ASSERT_EQ(wynshm_init(historical_key, sizeof(br_historical_device_table)), 0);
    }
};

// The module loaded and the segments made, as by the detection start-up.
struct HistoricalUpdate : testing::Test {
    void SetUp() override { ASSERT_EQ(shared_br_device_detect_init(), 0); }

    // The module's ARP table becomes exactly these entries.
    static void arp_table(const std::vector<std::pair<std::string, std::string>> &entries) {
        std::string lines;
        for (const auto &[mac, ip] : entries) lines += mac + " " + ip + " br0\n";
        fwtest::write_file("/tmp/arp", lines);
        ASSERT_EQ(shell("detect_module arp load < /tmp/arp"), 0);
    }

    // Merges the current ARP table into the segment. Images read earlier are not refreshed by it.
    static void update() { ASSERT_EQ(shared_br_device_detect_update_historical_device_info(), 0); }
};

TEST_F(HistoricalTable, FreshSegmentIsEmptyAndEveryGetterGivesZero) {
    EXPECT_EQ(read_table()->count, 0);
    // An unknown MAC is not an error: the getters return 0 and store zeros.
    EXPECT_EQ(get_qos(mac_text(1, 1)), (qos{0, 0, 0.0, 0.0}));
}

TEST_F(HistoricalUpdate, TwoDevicesArriveInArpOrder) {
    // The higher MAC and the higher address come first, so sorting by either would swap the
    // records and fail the test.
    arp_table({{mac_text(1, 2), "198.51.100.20"}, {mac_text(1, 1), "198.51.100.10"}});
    update();
    auto table = read_table();
    ASSERT_EQ(table->count, 2);
    EXPECT_EQ(record_mac(table->records[0]), mac_text(1, 2));
    EXPECT_EQ(table->records[0].ip, ipv4(198, 51, 100, 20));
    EXPECT_EQ(record_mac(table->records[1]), mac_text(1, 1));
    EXPECT_EQ(table->records[1].ip, ipv4(198, 51, 100, 10));
    EXPECT_EQ(get_qos(mac_text(1, 1)), (qos{0, 0, 0.0, 0.0}));
}

TEST_F(HistoricalUpdate, ANewAddressKeepsTheRecordAndItsQosAndGoneDevicesStay) {
    arp_table({{mac_text(1, 1), "198.51.100.10"}, {mac_text(1, 2), "198.51.100.20"}});
    update();
    const qos values{12, 3, 1.5, 2.25};
    set_qos(mac_text(1, 1), values);
    // Only the first device is listed now, with a new address. Its record must be found by MAC and
    // changed in place: a newly appended record would raise the count to 3 and a rebuilt table
    // would lower it to 1.
    arp_table({{mac_text(1, 1), "198.51.100.99"}});
    update();
    auto table = read_table();
    ASSERT_EQ(table->count, 2);
    EXPECT_EQ(table->records[0].ip, ipv4(198, 51, 100, 99));
    EXPECT_EQ(table->records[1].ip, ipv4(198, 51, 100, 20));  // not in the ARP table: kept
    EXPECT_EQ(get_qos(mac_text(1, 1)), values);
}

TEST_F(HistoricalUpdate, SameMacTwiceInTheArpTableGivesOneRecordWithTheSecondAddress) {
    // The first entry appends a record with .10; the second finds that record by its MAC and
    // overwrites the address with .11.
    arp_table({{mac_text(1, 1), "198.51.100.10"}, {mac_text(1, 1), "198.51.100.11"}});
    update();
    auto table = read_table();
    ASSERT_EQ(table->count, 1);
    EXPECT_EQ(table->records[0].ip, ipv4(198, 51, 100, 11));
}

TEST_F(HistoricalUpdate, AnUnreadableArpTableLeavesTheTableAsItWas) {
    arp_table({{mac_text(1, 1), "198.51.100.10"}});
    update();
    auto before = read_table();
    // After this the update has no ARP table to read, yet it must still return 0. The segment
    // outlives the call, so it can be read again below.
    ASSERT_EQ(shared_br_device_detect_deinit(), 0);
    update();
    auto after = read_table();
    // Compares the entire image, so a change in a record behind the count would be noticed too.
    EXPECT_EQ(std::memcmp(before.get(), after.get(), sizeof(br_historical_device_table)), 0);
}

TEST_F(HistoricalUpdate, CorruptCountsAreClamped) {
    auto table = make_image<br_historical_device_table>();
    // A negative count has to be taken as an empty table: the first new device lands in record 0
    // and the count ends at 256, not at 253.
    table->count = -3;
    ASSERT_EQ(shared_br_device_detect_write_historical_device_info_to_shared_memory(table.get()),
              0);
    std::vector<std::pair<std::string, std::string>> entries;
    for (int i = 0; i < 256; ++i)
        entries.emplace_back(mac_text(1, i), "198.18.1." + std::to_string(i));
    arp_table(entries);
    ASSERT_EQ(shell("detect_module arp count 300"), 0);  // no more than 256 entries are read
    update();
    table = read_table();
    EXPECT_EQ(table->count, 256);
    EXPECT_EQ(record_mac(table->records[0]), mac_text(1, 0));
    EXPECT_EQ(record_mac(table->records[255]), mac_text(1, 255));
}

// Every test runs in a process of its own, so the replacement cursor starts at 0 here.
TEST_F(HistoricalUpdate, AFullTableHandsItsSlotsToNewDevicesInTurnAndWrapsAfter256) {
    std::vector<std::pair<std::string, std::string>> entries;
    for (int i = 0; i < 256; ++i)
        entries.emplace_back(mac_text(1, i), "198.18.1." + std::to_string(i));
    // Fills the table completely, device i landing in record i, so every further unknown MAC must
    // replace a record.
    arp_table(entries);
    update();
    ASSERT_EQ(read_table()->count, 256);
    const qos first{5, 2, 10.5, 20.25}, second{6, 1, 0.125, 4.0};
    set_qos(mac_text(1, 0), first);
    set_qos(mac_text(1, 1), second);

    // The first device is known and only gets a new address. The other two are new and take slots
    // 0 and 1, which leaves the cursor at 2.
    arp_table({{mac_text(1, 7), "198.18.1.77"},
               {mac_text(2, 0), "198.18.2.0"},
               {mac_text(2, 1), "198.18.2.1"}});
    update();
    auto table = read_table();
    EXPECT_EQ(table->count, 256);
    EXPECT_EQ(table->records[7].ip, ipv4(198, 18, 1, 77));  // known: no slot taken
    EXPECT_EQ(record_mac(table->records[0]), mac_text(2, 0));
    EXPECT_EQ(table->records[0].ip, ipv4(198, 18, 2, 0));
    EXPECT_EQ(record_mac(table->records[1]), mac_text(2, 1));
    EXPECT_EQ(record_mac(table->records[2]), mac_text(1, 2));
    EXPECT_EQ(get_qos(mac_text(2, 0)), first);  // inherited from the device it replaced
    EXPECT_EQ(get_qos(mac_text(2, 1)), second);
    EXPECT_EQ(get_qos(mac_text(1, 0)), (qos{0, 0, 0.0, 0.0}));  // gone

    // 254 new devices take slots 2 to 255, one each, and bring the cursor round to 0. Slot 0 keeps
    // its device, which shows that none of them took more than one slot.
    entries.clear();
    for (int i = 2; i < 256; ++i)
        entries.emplace_back(mac_text(3, i), "198.18.3." + std::to_string(i));
    arp_table(entries);
    update();
    table = read_table();
    for (int i = 2; i < 256; ++i) EXPECT_EQ(record_mac(table->records[i]), mac_text(3, i)) << i;
    EXPECT_EQ(record_mac(table->records[0]), mac_text(2, 0));

    // 2 and 254 replacements have used each slot once, so this one starts the second round at slot
    // 0 and leaves slot 1 alone.
    arp_table({{mac_text(4, 0), "198.18.4.0"}});  // the 257th replacement
    update();
    table = read_table();
    EXPECT_EQ(record_mac(table->records[0]), mac_text(4, 0));
    EXPECT_EQ(record_mac(table->records[1]), mac_text(2, 1));
    EXPECT_EQ(table->count, 256);
}

TEST_F(HistoricalTable, SettersAndGettersWorkInTheSegmentAndSpeedsComeBackExact) {
    auto table = make_image<br_historical_device_table>();
    add_record(*table, mac_text(1, 1), ipv4(198, 51, 100, 10));
    add_record(*table, mac_text(1, 2), ipv4(198, 51, 100, 20));
    ASSERT_EQ(shared_br_device_detect_write_historical_device_info_to_shared_memory(table.get()),
              0);
    // The target is the second record and the type id is negative, so the checks below show that
    // the right record is picked and that the sign survives.
    set_qos(mac_text(1, 2), {-7, 4, 1.5, 2.25});
    qos values = get_qos(mac_text(1, 2));
    EXPECT_EQ(values.down, 1.5);
    EXPECT_EQ(values.up, 2.25);
    EXPECT_EQ(values.type_id, -7);
    EXPECT_EQ(values.priority, 4);
    EXPECT_EQ(get_qos(mac_text(1, 1)), (qos{0, 0, 0.0, 0.0}));
    table = read_table();
    EXPECT_EQ(table->records[1].down_speed, 1.5);
    EXPECT_EQ(table->records[1].ip, ipv4(198, 51, 100, 20));  // the address is not theirs
}

TEST_F(HistoricalTable, SettersOfAnAbsentDeviceChangeNothing) {
    auto table = make_image<br_historical_device_table>();
    add_record(*table, mac_text(1, 1), ipv4(198, 51, 100, 10));
    add_record(*table, mac_text(1, 3), ipv4(198, 51, 100, 30));
    // The record's bytes are still written to the segment, so a search running past the count
    // would find this MAC and alter them, which the memcmp would catch.
    table->count = 1;  // the second record lies behind count: not in the table
    ASSERT_EQ(shared_br_device_detect_write_historical_device_info_to_shared_memory(table.get()),
              0);
    // This MAC is nowhere in the image, while the next one is present only behind the count. Both
    // calls must return 0 and write nothing.
    set_qos(mac_text(1, 2), {1, 2, 3.0, 4.0});
    set_qos(mac_text(1, 3), {1, 2, 3.0, 4.0});
    auto after = read_table();
    EXPECT_EQ(std::memcmp(table.get(), after.get(), sizeof(br_historical_device_table)), 0);
    EXPECT_EQ(get_qos(mac_text(1, 3)), (qos{0, 0, 0.0, 0.0}));
}

// Runs without a segment, as the lookup uses only the image passed to it.
TEST(HistoricalLookup, FindsTheAddressInTheCallersImage) {
    auto table = make_image<br_historical_device_table>();
    mac_address known(mac_text(1, 1)), high(mac_text(1, 2)), absent(mac_text(1, 9));
    // 0 is the answer for a device that is not found, here because the image is empty.
    EXPECT_EQ(
        shared_br_device_detect_get_ipaddr_from_historical_device_info(table.get(), known.bytes),
        0);
    add_record(*table, mac_text(1, 1), ipv4(192, 168, 1, 2));
    add_record(*table, mac_text(1, 2), ipv4(203, 0, 113, 200));
    // The first octet is the highest byte: 192, 168, 1, 2 are C0, A8, 01, 02. With the top bit set
    // the returned int is negative, hence the cast of the expected value.
    EXPECT_EQ(
        shared_br_device_detect_get_ipaddr_from_historical_device_info(table.get(), known.bytes),
        static_cast<int>(0xC0A80102u));
    EXPECT_EQ(
        static_cast<std::uint32_t>(shared_br_device_detect_get_ipaddr_from_historical_device_info(
            table.get(), high.bytes)),
        0xCB0071C8u);
    EXPECT_EQ(
        shared_br_device_detect_get_ipaddr_from_historical_device_info(table.get(), absent.bytes),
        0);
    // The records are still in the image, but a negative count must make the lookup treat it as
    // empty.
    table->count = -1;
    EXPECT_EQ(
        shared_br_device_detect_get_ipaddr_from_historical_device_info(table.get(), known.bytes),
        0);
}

TEST(HistoricalDump, OneLinePerRecordWithMacAndAddress) {
    const std::string frame(67, '=');
    auto table = make_image<br_historical_device_table>();
    ASSERT_EQ(shared_br_device_detect_print_historical_device_info_table(table.get(), "/tmp/h.txt"),
              0);
    EXPECT_EQ(fwtest::read_file("/tmp/h.txt"),
              frame + "\nHistorical device entry count: 0\n" + frame + "\n");
    // Upper-case input is printed in lower case, because the record holds bytes and not the text.
    add_record(*table, "02:00:5E:0A:0B:0C", ipv4(192, 168, 1, 2));
    add_record(*table, "02:00:5e:00:00:02", ipv4(198, 51, 100, 20));
    table->records[0].iqos_priority = 9;  // QoS values are not dumped
    // A null path sends the dump to the console instead of a file.
    ASSERT_EQ(shared_br_device_detect_print_historical_device_info_table(table.get(), nullptr), 0);
    EXPECT_EQ(fwtest::console_text(), frame +
                                          "\nHistorical device entry count: 2\n"
                                          "02:00:5e:0a:0b:0c  192.168.1.2\n"
                                          "02:00:5e:00:00:02  198.51.100.20\n" +
                                          frame + "\n");
    // A file that cannot be opened is not reported to the caller: the result is still 0.
    EXPECT_EQ(
        shared_br_device_detect_print_historical_device_info_table(table.get(), "/no/such/dir/h"),
        0);
}

// No segment is created here, so each operation has to fail at attaching, return -1 and print one
// message under its own name.
TEST(HistoricalTableMissing, EverySegmentOperationReportsTheAttachFailure) {
    auto table = make_image<br_historical_device_table>();
    table->count = 42;
    mac_address mac(mac_text(1, 1));
    // Non-zero starting values show that the getters clear their outputs even when they fail.
    int type_id = 5, priority = 5;
    double down = 5, up = 5;
    // Each name is paired with its call because the message must contain it. The lambdas capture
    // by reference, so what the getters store reaches the locals checked at the end.
    const std::vector<std::pair<const char *, std::function<int()>>> operations = {
        {"shared_br_device_detect_read_historical_device_info_from_shared_memory",
         [&] {
             return shared_br_device_detect_read_historical_device_info_from_shared_memory(
                 table.get());
         }},
        {"shared_br_device_detect_write_historical_device_info_to_shared_memory",
         [&] {
             return shared_br_device_detect_write_historical_device_info_to_shared_memory(
                 table.get());
         }},
        {"shared_br_device_detect_update_historical_device_info",
         [&] { return shared_br_device_detect_update_historical_device_info(); }},
        {"shared_br_device_detect_set_historical_device_info_iqos_dev_type_id_to_shared_memory_by_"
         "mac",
         [&] {
             return shared_br_device_detect_set_historical_device_info_iqos_dev_type_id_to_shared_memory_by_mac(
                 mac.bytes, 1);
         }},
        {"shared_br_device_detect_get_historical_device_info_iqos_dev_type_id_from_shared_memory_"
         "by_mac",
         [&] {
             return shared_br_device_detect_get_historical_device_info_iqos_dev_type_id_from_shared_memory_by_mac(
                 mac.bytes, &type_id);
         }},
        {"shared_br_device_detect_set_historical_device_info_iqos_priority_to_shared_memory_by_mac",
         [&] {
             return shared_br_device_detect_set_historical_device_info_iqos_priority_to_shared_memory_by_mac(
                 mac.bytes, 1);
         }},
        {"shared_br_device_detect_get_historical_device_info_iqos_priority_from_shared_memory_by_"
         "mac",
         [&] {
             return shared_br_device_detect_get_historical_device_info_iqos_priority_from_shared_memory_by_mac(
                 mac.bytes, &priority);
         }},
        {"shared_br_device_detect_set_historical_device_info_down_up_speed_to_shared_memory_by_mac",
         [&] {
             return shared_br_device_detect_set_historical_device_info_down_up_speed_to_shared_memory_by_mac(
                 mac.bytes, 1, 1);
         }},
        {"shared_br_device_detect_get_historical_device_info_down_up_speed_from_shared_memory_by_"
         "mac",
         [&] {
             return shared_br_device_detect_get_historical_device_info_down_up_speed_from_shared_memory_by_mac(
                 mac.bytes, &down, &up);
         }},
    };
    std::string expected;
    for (const auto &[name, call] : operations) {
        EXPECT_EQ(call(), -1) << name;
        // Builds one pattern line per call, in call order. The asterisks and parentheses are
        // escaped to match literally, and the number in parentheses may be any digits.
        expected += std::string("\\*\\*\\*\\*") + name +
                    "\\([0-9]+\\):Attach WYNSHM_HISTORICAL_DEVICE_INFO shared memory failed!!\n";
    }
    EXPECT_EQ(table->count, 42);  // untouched
    EXPECT_EQ(type_id, 0);
    EXPECT_EQ(priority, 0);
    EXPECT_EQ(down, 0.0);
    EXPECT_EQ(up, 0.0);
    std::string console = fwtest::console_text();
    // The pattern must match the whole console text, so a missing, additional or reordered message
    // fails. The update may therefore print only its own message, not one from the read or write
    // function as well.
    EXPECT_TRUE(testing::Matches(testing::MatchesRegex(expected))(console)) << console;
}

}  // namespace
