// SPDX-License-Identifier: MIT
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "fwshared.h"
#include "images.h"
#include "sandbox.h"

namespace {

using fwtest::image;
using fwtest::make_image;

// Exercises the library calls that move a device table in and out of shared memory, update one
// record by MAC, sort the table and dump it as text. Most tests use a fixture that creates the
// segment first; the updates, sorts and dumps then work on the table image passed to them. Records
// are appended at count, so they sit in the order they were added and a test can address them by
// index.
br_device_info &add_device(br_device_info_table &table, const char *mac, std::uint32_t ip) {
    br_device_info &device = table.devices[table.count++];
    fwtest::mac_bytes(mac, device.mac);
    device.ip = ip;
    return device;
}

// Creates the segment before each test body, sized for exactly one table. The ASSERT matters: a
// fatal failure in SetUp keeps the body from running against a segment that isn't there.
struct AttachedTable : testing::Test {
    void SetUp() override { ASSERT_EQ(wynshm_init(0x11223344, sizeof(br_device_info_table)), 0); }
    image<br_device_info_table> table = make_image<br_device_info_table>();
};

TEST_F(AttachedTable, NeverWrittenTableReadsEmpty) {
    // A non-zero start value, so that the 0 below must have come from the read and not from an
    // image left alone.
    table->count = 99;
    ASSERT_EQ(shared_br_device_detect_read_device_info_table_from_shared_momory(table.get()), 0);
    EXPECT_EQ(table->count, 0);
}

TEST_F(AttachedTable, FullTableRoundTripsByteForByte) {
    unsigned char *bytes = reinterpret_cast<unsigned char *>(table.get());
    // Neighbouring bytes differ (0, 7, 14, ..., and byte 37 wraps from 259 to 3), so a short or
    // slightly shifted copy fails the comparison, padding included.
    for (size_t i = 0; i < sizeof(br_device_info_table); ++i)
        bytes[i] = static_cast<unsigned char>(i * 7);
    // Must follow the fill, which has just put pattern bytes into count as well.
    table->count = 256;
    ASSERT_EQ(shared_br_device_detect_write_device_info_table_to_shared_momory(table.get()), 0);
    auto copy = make_image<br_device_info_table>();
    ASSERT_EQ(shared_br_device_detect_read_device_info_table_from_shared_momory(copy.get()), 0);
    EXPECT_EQ(std::memcmp(copy.get(), table.get(), sizeof(br_device_info_table)), 0);
}

// A plain TEST, so the fixture's wynshm_init never runs and both calls have no segment to attach
// to.
TEST(AttachedTableMissing, ReadAndWriteReportTheAttachFailure) {
    auto table = make_image<br_device_info_table>();
    table->count = 42;
    EXPECT_EQ(shared_br_device_detect_read_device_info_table_from_shared_momory(table.get()), -1);
    EXPECT_EQ(table->count, 42);  // untouched
    EXPECT_EQ(shared_br_device_detect_write_device_info_table_to_shared_momory(table.get()), -1);
    std::string console = fwtest::console_text();
    // MatchesRegex must match the whole text, so the console may hold just these two messages,
    // read before write. The number in parentheses is left open because it may change whenever the
    // library is edited.
    EXPECT_TRUE(testing::Matches(testing::MatchesRegex(
        "\\*\\*\\*\\*shared_br_device_detect_read_device_info_table_from_shared_momory\\([0-9]+\\):"
        "Attach WYNSHM_DEVICE_DETECT shared memory failed!!\n"
        "\\*\\*\\*\\*shared_br_device_detect_write_device_info_table_to_shared_momory\\([0-9]+\\):"
        "Attach WYNSHM_DEVICE_DETECT shared memory failed!!\n"))(console))
        << console;
}

TEST_F(AttachedTable, NullImageIsRefusedWithoutTouchingTheSegment) {
    EXPECT_EQ(shared_br_device_detect_read_device_info_table_from_shared_momory(nullptr), -1);
    EXPECT_EQ(shared_br_device_detect_write_device_info_table_to_shared_momory(nullptr), -1);
    EXPECT_EQ(shared_br_device_detect_read_historical_device_info_from_shared_memory(nullptr), -1);
    EXPECT_EQ(
        shared_br_device_detect_write_user_defined_known_device_info_to_shared_memory(nullptr), -1);
    // Taking the lock with -1 and giving it back with 1 leaves it as it was found.
    EXPECT_EQ(tolm_lock_shm(0x11223344, -1), 0);  // the lock was never left taken
    EXPECT_EQ(tolm_lock_shm(0x11223344, 1), 0);
}

// Both records carry the same MAC, so the empty name in the second one shows that the search stops
// at the first match.
TEST_F(AttachedTable, UpdateFindsTheFirstRecordByEitherCase) {
    add_device(*table, "00:1A:2B:3D:4E:5F", 1);
    add_device(*table, "00:1A:2B:3D:4E:5F", 2);
    ASSERT_EQ(shared_br_device_detect_update_device_info(table.get(), "00:1a:2b:3d:4e:5f",
                                                         "Office PC", "Computer", "Model X"),
              0);
    EXPECT_STREQ(table->devices[0].name, "Office PC");
    EXPECT_STREQ(table->devices[0].type, "Computer");
    EXPECT_STREQ(table->devices[0].model, "Model X");
    EXPECT_STREQ(table->devices[1].name, "");
    // Besides mixed case, the first group has a single digit: "0" must match the stored 00. The
    // type set earlier has to survive a name-only update.
    ASSERT_EQ(shared_br_device_detect_update_device_info_name_only(table.get(), "0:1a:2B:3d:4e:5f",
                                                                   "Den"),
              0);
    EXPECT_STREQ(table->devices[0].name, "Den");
    EXPECT_STREQ(table->devices[0].type, "Computer");
}

TEST_F(AttachedTable, UpdateCutsTextsToTheirFieldWidths) {
    br_device_info &device = add_device(*table, "02:00:00:00:00:01", 1);
    // The filler shows where the write ends: 32 characters and the terminator take indexes 0 to
    // 32, so index 33 still holds 'x'.
    std::memset(device.name, 'x', sizeof device.name);
    const std::string long_name(41, 'N'), long_text(40, 'T');
    ASSERT_EQ(shared_br_device_detect_update_device_info(table.get(), "02:00:00:00:00:01",
                                                         long_name.c_str(), long_text.c_str(),
                                                         long_text.c_str()),
              0);
    EXPECT_EQ(std::string(device.name), std::string(32, 'N'));
    EXPECT_EQ(device.name[33], 'x');  // bytes behind the 33 written ones are the caller's
    EXPECT_EQ(std::string(device.type), std::string(31, 'T'));
    EXPECT_EQ(std::string(device.model), std::string(31, 'T'));
    ASSERT_EQ(
        shared_br_device_detect_update_device_info(table.get(), "02:00:00:00:00:01", "ab", "", ""),
        0);
    // Without padding, the N's of the previous, longer name would still be there behind "ab".
    for (int i = 2; i <= 32; ++i) EXPECT_EQ(device.name[i], 0) << i;  // padded
}

TEST_F(AttachedTable, TextThatIsNoMacMatchesNothing) {
    // This record would be matched by a parser that failed but went on with zeroed bytes. The next
    // one would be matched by a lenient parser that ignored a leading blank or a seventh group.
    add_device(*table, "00:00:00:00:00:00", 1);
    add_device(*table, "AA:BB:CC:DD:EE:FF", 2);
    // Taken after both records are in place, so the final comparison covers every byte the refused
    // updates could have changed.
    auto before = make_image<br_device_info_table>();
    std::memcpy(before.get(), table.get(), sizeof(br_device_info_table));
    for (const char *text :
         {"", "AA:BB:CC:DD:EE", "AA:BB:CC:DD:EE:FG", "AA-BB-CC-DD-EE-FF", "AAA:BB:CC:DD:EE:FF",
          "AA:BB:CC:DD:EE:FF:00", "garbage", " AA:BB:CC:DD:EE:FF"}) {
        EXPECT_EQ(shared_br_device_detect_update_device_info(table.get(), text, "n", "t", "m"), -1)
            << text;
        EXPECT_EQ(shared_br_device_detect_update_device_info_name_only(table.get(), text, "n"), -1)
            << text;
    }
    EXPECT_EQ(shared_br_device_detect_update_device_info(table.get(), nullptr, "n", "t", "m"), -1);
    EXPECT_EQ(std::memcmp(before.get(), table.get(), sizeof(br_device_info_table)), 0);
}

TEST_F(AttachedTable, CorruptCountIsClampedByEveryWalk) {
    add_device(*table, "00:00:00:00:00:01", 3);
    table->count = 256;
    // Placed in slot 255, so finding it under a count of 100000 shows that clamping still reaches
    // the last record.
    fwtest::mac_bytes("00:00:00:00:00:FF", table->devices[255].mac);
    table->count = 100000;
    EXPECT_EQ(shared_br_device_detect_update_device_info_name_only(table.get(), "00:00:00:00:00:FF",
                                                                   "last"),
              0);
    EXPECT_STREQ(table->devices[255].name, "last");
    EXPECT_EQ(shared_br_device_detect_sort_device_info_table_by_ipaddr(table.get()), 0);
    EXPECT_EQ(shared_br_device_detect_print_device_info_table(table.get(), "/tmp/dump"), 0);
    // A negative count means an empty table: the lookup fails although the record is still in the
    // array.
    table->count = -5;
    EXPECT_EQ(
        shared_br_device_detect_update_device_info_name_only(table.get(), "00:00:00:00:00:FF", "x"),
        -1);
}

TEST_F(AttachedTable, SortOrdersByNumericAddress) {
    using fwtest::ipv4;
    // As text these would sort .10, .100, .2; by number the order is .2, .10, .100, with the zero
    // address ahead of them.
    add_device(*table, "00:00:00:00:00:01", ipv4(192, 168, 1, 10));
    add_device(*table, "00:00:00:00:00:02", ipv4(192, 168, 1, 2));
    add_device(*table, "00:00:00:00:00:03", ipv4(192, 168, 1, 100));
    add_device(*table, "00:00:00:00:00:04", 0);
    // With its low address, this record would move to second place if the sort went one past
    // count.
    table->devices[4].ip = 1;  // behind count: stays where it is
    ASSERT_EQ(shared_br_device_detect_sort_device_info_table_by_ipaddr(table.get()), 0);
    EXPECT_EQ(table->count, 4);
    std::vector<std::uint32_t> order;
    for (int i = 0; i < 4; ++i) order.push_back(table->devices[i].ip);
    EXPECT_EQ(order, (std::vector<std::uint32_t>{0, ipv4(192, 168, 1, 2), ipv4(192, 168, 1, 10),
                                                 ipv4(192, 168, 1, 100)}));
    EXPECT_EQ(table->devices[1].mac[5], 2);  // records move whole
    EXPECT_EQ(table->devices[4].ip, 1u);
}

// The seven fields are entry number, MAC, IP, interface, name, model and type. Model comes before
// type here, the reverse of the update call's arguments.
TEST_F(AttachedTable, DumpShowsSevenOrNineFieldsBeforeTheUserAgent) {
    br_device_info &device = add_device(*table, "00:1A:2B:3D:4E:5F", fwtest::ipv4(192, 168, 1, 2));
    device.entry_no = 3;
    std::strcpy(device.connInterface, "eth0");
    std::strcpy(device.name, "Office PC");
    std::strcpy(device.model, "M1");
    std::strcpy(device.type, "Computer");
    std::memset(device.userAgent, 'U', sizeof device.userAgent);  // no terminator: read bounded
    device.iqos_dev_type_id = 12;
    device.iqos_priority = 4;
    const std::string agent(128, 'U');
    const std::string frame(67, '=');

    // A null path sends the dump to the console.
    ASSERT_EQ(shared_br_device_detect_print_device_info_table(table.get(), nullptr), 0);
    EXPECT_EQ(fwtest::console_text(),
              frame +
                  "\nAttached device count: 1\n"
                  "3\t00:1a:2b:3d:4e:5f  192.168.1.2\teth0\tOffice PC\tM1\tComputer\t" +
                  agent + "\n" + frame + "\n");

    // With this setting on, the type id 12 and priority 4 appear between type and user agent,
    // making nine fields.
    fwtest::shell("nvram set broadstream_iqos_enable=1");
    ASSERT_EQ(shared_br_device_detect_print_device_info_table(table.get(), "/tmp/dump.txt"), 0);
    EXPECT_EQ(fwtest::read_file("/tmp/dump.txt"),
              frame +
                  "\nAttached device count: 1\n"
                  "3\t00:1a:2b:3d:4e:5f  192.168.1.2\teth0\tOffice PC\tM1\tComputer\t12\t4\t" +
                  agent + "\n" + frame + "\n");

    // A dump file that can't be opened is not reported: the result is still 0.
    EXPECT_EQ(shared_br_device_detect_print_device_info_table(table.get(), "/no/such/dir/dump"), 0);
}

TEST_F(AttachedTable, HostileNamesKeepTheirRecordOnOneLineOfTheDump) {
    // A LAN client's DHCP host name that would forge a record and clear the terminal.
    br_device_info &device = add_device(*table, "02:00:00:00:00:01", fwtest::ipv4(198, 51, 100, 2));
    // Newline, tab, escape and DEL each become one '?', so "tv\n9\t" prints as "tv?9?" and can
    // start neither a new line nor a new field.
    std::strcpy(device.name, "tv\n9\t02:00:00:00:00:09\x1b[2J\x7f");
    std::strcpy(device.userAgent, "agent\r\nforged");
    std::strcpy(device.type, "Z\xc3\xab\xff");  // UTF-8 and other high bytes pass as they are
    const std::string frame(67, '=');
    ASSERT_EQ(shared_br_device_detect_print_device_info_table(table.get(), nullptr), 0);
    // The doubled tabs are the empty interface and model fields: separators stay even when a field
    // has no text, which keeps the columns countable.
    EXPECT_EQ(fwtest::console_text(), frame +
                                          "\nAttached device count: 1\n"
                                          "0\t02:00:00:00:00:01  198.51.100.2\t\t"
                                          "tv?9?02:00:00:00:00:09?[2J?\t\tZ\xc3\xab\xff\t"
                                          "agent??forged\n" +
                                          frame + "\n");
}

// The prefix alone is enough ("tap" counts), but it must be complete and at the very start, so
// "ta" and " tap" do not. A null name is answered with 0 as well.
TEST(VpnDevice, OnlyALeadingLowerCaseTapCounts) {
    struct {
        const char *name;
        int expected;
    } cases[] = {{"tap0", 1}, {"tap", 1}, {"tapx", 1}, {"TAP0", 0},
                 {"ta", 0},   {"", 0},    {"eth0", 0}, {" tap", 0}};
    for (auto &c : cases)
        EXPECT_EQ(shared_br_device_detect_is_vpn_device(c.name), c.expected) << c.name;
    EXPECT_EQ(shared_br_device_detect_is_vpn_device(nullptr), 0);
}

}  // namespace
