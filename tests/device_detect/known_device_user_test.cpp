// SPDX-License-Identifier: MIT
// Edits of a caller's user-defined image: the two adds, the user-set type list, the DHCP
// reservations.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "known_device_support.h"
#include "nvram_store.h"
#include "sandbox.h"

namespace {

using fwtest::append;
using fwtest::known_record;
using fwtest::make_image;
using fwtest::nvram;
using testing::HasSubstr;
using table_image = fwtest::image<br_known_device_table>;

// The C header's records as the other processes see them (also checked inside the library).
static_assert(sizeof(br_known_device_info) == 128 && offsetof(br_known_device_info, name) == 6 &&
              offsetof(br_known_device_info, model) == 42 &&
              offsetof(br_known_device_info, type) == 74 &&
              offsetof(br_known_device_info, aux_flag) == 108 &&
              offsetof(br_known_device_info, valid) == 112 &&
              offsetof(br_known_device_info, entry_no) == 116 &&
              offsetof(br_known_device_info, iqos_dev_type_id) == 120 &&
              offsetof(br_known_device_info, iqos_priority) == 124);
// A 4-byte count is followed by 256 records of 128 bytes: 4 + 256 * 128 = 32772. Tests below rely
// on that capacity when they use index 255 as the last slot.
static_assert(sizeof(br_known_device_table) == 32772 &&
              offsetof(br_known_device_table, records) == 4);

// Forwards to the library call with the table taken by reference. The result is the table's count
// after the call, not the position of the record touched: updating the first of two records gives
// 2. A refused call gives -1.
int add(br_known_device_table &table, const char *mac, const char *name, const char *type,
        const char *model) {
    return shared_br_device_detect_add_user_defined_known_device_info(&table, mac, name, type,
                                                                      model);
}

// Publishes an attached-device table with these (address, type) devices.
void attach(const std::vector<std::pair<const char *, const char *>> &devices) {
    // The count doubles as the next free index and is not checked against the table's capacity, so
    // keep the list short. Types are stored as given, separators included, which the user-set list
    // tests depend on.
    auto attached = make_image<br_device_info_table>();
    for (auto &[mac, type] : devices) {
        br_device_info &device = attached->devices[attached->count++];
        fwtest::mac_bytes(mac, device.mac);
        fwtest::set_field(device.type, type);
    }
    // The segment has to exist before the table can be written to it. A failed ASSERT here leaves
    // only this helper; the calling test carries on and would then fail at its own checks.
    ASSERT_EQ(wynshm_init(0x11223344, sizeof(br_device_info_table)), 0);
    ASSERT_EQ(shared_br_device_detect_write_device_info_table_to_shared_momory(attached.get()), 0);
}

// Fills all 256 slots with valid records whose entry number equals their position. The last two
// address bytes spell the index, so slot 5 is 02:00:00:00:00:05 and slot 255 ends in 00:FF.
// Addresses from 02:00:00:00:01:00 upwards are therefore new to this table.
table_image full_table() {
    table_image table = make_image<br_known_device_table>();
    for (int i = 0; i < 256; ++i) {
        // Six two-digit octets and five colons make 17 characters, plus the terminator.
        char mac[18];
        std::snprintf(mac, sizeof mac, "02:00:00:00:%02X:%02X", i >> 8, i & 0xFF);
        append(*table, {i, "d", mac, "T", "M", 1, 0, 0});
    }
    return table;
}

TEST(UserDefinedAdd, NewDeviceThenUpdatesWhereArgumentsAreNotEmpty) {
    table_image table = make_image<br_known_device_table>();
    ASSERT_EQ(add(*table, "00:1A:2B:3D:4E:5F", "Office PC", "Computer", "Model X"), 1);
    // A reference into the table, so the checks further down see later updates of slot 0 without
    // fetching it again.
    const br_known_device_info &record = table->records[0];
    EXPECT_EQ(record.entry_no, 0);
    EXPECT_EQ(record.valid, 1);
    EXPECT_EQ(record.aux_flag, 1);
    EXPECT_EQ(std::memcmp(record.mac, "\x00\x1A\x2B\x3D\x4E\x5F", 6), 0);

    // Lower-case hex digits match the same address, so the count stays 1. The empty name and model
    // leave the stored text alone, while the type is replaced.
    ASSERT_EQ(add(*table, "00:1a:2b:3d:4e:5f", "", "Laptop", ""), 1);
    EXPECT_STREQ(record.name, "Office PC");
    EXPECT_STREQ(record.type, "Laptop");
    EXPECT_STREQ(record.model, "Model X");

    // Octets of one digit are accepted: this text is 02:00:00:00:00:01. Null texts do not stop a
    // new record from being added, and it takes position 1.
    ASSERT_EQ(add(*table, "2:0:0:0:0:1", nullptr, nullptr, nullptr), 2);
    EXPECT_EQ(table->records[1].entry_no, 1);
    EXPECT_EQ(table->records[1].mac[0], 2);

    // Forty characters exceed each text field. The update lands in record 0, yet the call returns
    // 2 because two records exist.
    const std::string long_text(40, 'x');
    ASSERT_EQ(
        add(*table, "00:1A:2B:3D:4E:5F", long_text.c_str(), long_text.c_str(), long_text.c_str()),
        2);
    // The name is cut to 32 characters although 36 bytes lie between its offset and the model's (6
    // to 42). The model has 32 bytes (42 to 74), which leaves 31 characters and a terminator.
    EXPECT_EQ(std::string(record.name), std::string(32, 'x'));
    EXPECT_EQ(std::string(record.type), std::string(31, 'x'));
    EXPECT_EQ(std::string(record.model), std::string(31, 'x'));
}

TEST(UserDefinedAdd, EntryNumberIsThePositionEvenForAStaleSlot) {
    table_image table = make_image<br_known_device_table>();
    // A slot that is not valid and whose entry number 7 disagrees with its position 0. The address
    // still matches, so the add reuses the slot, corrects the number and marks it valid instead of
    // appending a second record.
    append(*table, {7, "A", "02:00:00:00:00:01", "T", "M", 0, 0, 0});
    ASSERT_EQ(add(*table, "02:00:00:00:00:01", "", "", ""), 1);
    EXPECT_EQ(table->records[0].entry_no, 0);
    EXPECT_EQ(table->records[0].valid, 1);
}

// The call takes priority first, whereas the record stores the type id at offset 120 and the
// priority at 124. Both are plain integers, so swapped arguments would compile; the distinct
// values 3 and 12 expose a mix-up.
TEST(IqosAdd, PriorityComesBeforeTheTypeId) {
    table_image table = make_image<br_known_device_table>();
    add(*table, "02:00:00:00:00:01", "A", "T", "M");
    EXPECT_EQ(shared_br_device_detect_add_user_defined_known_device_iqos_info(
                  table.get(), "02:00:00:00:00:01", 3, 12),
              1);
    EXPECT_EQ(table->records[0].iqos_priority, 3);
    EXPECT_EQ(table->records[0].iqos_dev_type_id, 12);
    EXPECT_STREQ(table->records[0].name, "A");

    // A new address gets a record of its own, but valid 0: NVRAM does not keep it.
    EXPECT_EQ(shared_br_device_detect_add_user_defined_known_device_iqos_info(
                  table.get(), "02:00:00:00:00:02", 5, 9),
              2);
    EXPECT_EQ(table->records[1].mac[5], 2);
    EXPECT_EQ(table->records[1].iqos_priority, 5);
    EXPECT_EQ(table->records[1].iqos_dev_type_id, 9);
    EXPECT_EQ(table->records[1].valid, 0);
    // Two records are in memory but only the one with valid 1 is written, so reading back gives a
    // count of 1, with the priority set on the first record intact.
    ASSERT_EQ(shared_br_device_detect_write_known_device_info_to_nvram(table.get()), 0);
    table_image back = make_image<br_known_device_table>();
    ASSERT_EQ(shared_br_device_detect_read_known_device_info_from_nvram(back.get()), 0);
    EXPECT_EQ(back->count, 1);
    EXPECT_EQ(back->records[0].iqos_priority, 3);
}

TEST(BothAdds, FullTableRefusesNewAddressesButUpdatesKnownOnes) {
    table_image table = full_table();
    // A byte copy taken before the refused calls, so the comparison also covers the count and
    // fields that no single check names.
    table_image before = fwtest::copy_of(*table);
    fwtest::clear_console();
    // This is the address that index 256 would have had, the first one full_table does not
    // contain.
    EXPECT_EQ(add(*table, "02:00:00:00:01:00", "new", "T", "M"), -1);
    EXPECT_EQ(shared_br_device_detect_add_user_defined_known_device_iqos_info(
                  table.get(), "02:00:00:00:01:00", 1, 2),
              -1);
    EXPECT_TRUE(fwtest::same_bytes(*table, *before));
    // The pattern has to match the whole console text, so exactly one message per refused call is
    // allowed, in call order and with no newline between them. The number in parentheses is left
    // open.
    EXPECT_THAT(
        fwtest::console_text(),
        testing::MatchesRegex(
            "\\*\\*\\*\\*shared_br_device_detect_add_user_defined_known_device_info\\([0-9]+\\): "
            "User defined known device table is full!!"
            "\\*\\*\\*\\*shared_br_device_detect_add_user_defined_known_device_iqos_info\\([0-9]+"
            "\\): "
            "User defined known device table is full!!"));
    // The address sits in the last slot, so the search has to reach index 255 before the full
    // check can refuse anything. Both adds then return the unchanged count of 256.
    EXPECT_EQ(add(*table, "02:00:00:00:00:FF", "renamed", "", ""), 256);
    EXPECT_STREQ(table->records[255].name, "renamed");
    EXPECT_EQ(shared_br_device_detect_add_user_defined_known_device_iqos_info(
                  table.get(), "02:00:00:00:00:FF", 1, 2),
              256);
    table->count = 100000;  // corrupt: still full, and still searched only over 256 records
    EXPECT_EQ(add(*table, "02:00:00:00:01:01", "new", "", ""), -1);
}

TEST(BothAdds, TextThatIsNoMacIsRefusedAndChangesNothing) {
    // The address is attached, so the valid add below creates a list entry. That gives the refused
    // calls a list that is not empty and that they must leave as it is.
    attach({{"02:00:00:00:00:01", "Phone"}});
    table_image table = make_image<br_known_device_table>();
    add(*table, "02:00:00:00:00:01", "A", "T", "M");
    const std::string list = nvram("devicetype_userset");
    table_image before = fwtest::copy_of(*table);
    // The texts cover an empty string, a missing octet, a trailing colon, wrong separators, a
    // three-digit octet, a digit that is not hex, a leading space, and extra text holding the
    // list's own separators. None may be accepted on the strength of a good beginning.
    for (const char *text :
         {"", "02:00:00:00:00", "02:00:00:00:00:01:", "02-00-00-00-00-01", "002:00:00:00:00:01",
          "02:00:00:00:00:0G", " 02:00:00:00:00:01", "02:00:00:00:00:01;x@"}) {
        EXPECT_EQ(add(*table, text, "n", "t", "m"), -1) << text;
        EXPECT_EQ(shared_br_device_detect_add_user_defined_known_device_iqos_info(table.get(), text,
                                                                                  1, 1),
                  -1)
            << text;
    }
    // A null address and a null table are refused with -1 just like malformed text.
    EXPECT_EQ(add(*table, nullptr, "n", "t", "m"), -1);
    EXPECT_EQ(shared_br_device_detect_add_user_defined_known_device_info(
                  nullptr, "02:00:00:00:00:01", "n", "t", "m"),
              -1);
    EXPECT_TRUE(fwtest::same_bytes(*table, *before));
    EXPECT_EQ(nvram("devicetype_userset"), list);
}

// An entry is the address text, a semicolon, the type and an @. The text is kept as the caller
// wrote it, and the type comes from the attached-device table, not from the add's argument.
TEST(UserSetTypeList, GainsOneEntryPerAttachedAddressText) {
    attach({{"02:00:00:00:00:01", "Phone"}, {"02:00:00:00:00:02", "TV;Box@Home"}});
    table_image table = make_image<br_known_device_table>();
    // "Ignored type" is only an argument of the add; the list takes "Phone", which the attached
    // table holds for this address.
    add(*table, "02:00:00:00:00:01", "", "Ignored type", "");
    EXPECT_EQ(nvram("devicetype_userset"), "02:00:00:00:00:01;Phone@");
    add(*table, "02:00:00:00:00:01", "again", "", "");
    EXPECT_EQ(nvram("devicetype_userset"), "02:00:00:00:00:01;Phone@");
    // The device gets its record all the same, but without an attached device there is no type to
    // list, so the list stays unchanged.
    add(*table, "02:00:00:00:00:03", "not attached", "", "");
    EXPECT_EQ(nvram("devicetype_userset"), "02:00:00:00:00:01;Phone@");
    add(*table, "2:0:0:0:0:2", "", "", "");  // separators in the type cannot shift entries
    EXPECT_EQ(nvram("devicetype_userset"), "02:00:00:00:00:01;Phone@2:0:0:0:0:2;TV_Box_Home@");
    add(*table, "02:00:00:00:00:02", "", "",
        "");  // another text of the same address: its own entry
    EXPECT_EQ(nvram("devicetype_userset"),
              "02:00:00:00:00:01;Phone@2:0:0:0:0:2;TV_Box_Home@02:00:00:00:00:02;TV_Box_Home@");
    // The five adds name three different addresses. The short and the long text of the second one
    // share a record although they have separate list entries.
    EXPECT_EQ(table->count, 3);

    // Saved with the add: it survives a restart of NVRAM's working copy.
    ASSERT_TRUE(fwtest::restart_nvram_store());
    EXPECT_THAT(nvram("devicetype_userset"), HasSubstr("2:0:0:0:0:2;TV_Box_Home@"));
}

TEST(UserSetTypeList, StaysBelow13000Characters) {
    attach({{"02:00:00:00:00:01", "Phone"}, {"02:00:00:00:00:02", "Phone"}});
    table_image table = make_image<br_known_device_table>();
    // 12976 + "02:00:00:00:00:01;Phone@" (24) = 13000: one too many.
    const std::string almost(12976, 'x');
    tolmNvramConfig_set("devicetype_userset", almost.c_str());
    // The filler holds no entry for this address, so an append is attempted and dropped for
    // length. The add itself still succeeds with count 1.
    EXPECT_EQ(add(*table, "02:00:00:00:00:01", "A", "", ""), 1);
    EXPECT_EQ(nvram("devicetype_userset"), almost);
    // One character less: 12975 + 24 = 12999, the longest list that is still written.
    const std::string fits(12975, 'x');
    tolmNvramConfig_set("devicetype_userset", fits.c_str());
    add(*table, "02:00:00:00:00:01", "A", "", "");
    EXPECT_EQ(nvram("devicetype_userset").size(), 12999u);
    // A list already beyond the limit is left whole: it is neither cut back nor extended.
    const std::string over(20000, 'x');
    tolmNvramConfig_set("devicetype_userset", over.c_str());
    EXPECT_EQ(add(*table, "02:00:00:00:00:02", "B", "", ""), 2);
    EXPECT_EQ(nvram("devicetype_userset"), over);
}

TEST(UserSetTypeList, UnreadableAttachedTableWritesNothingButTheAddGoesOn) {
    // attach is not called, so there is no attached-device segment to read. The add reports this
    // on the console, skips the list and still stores the record.
    table_image table = make_image<br_known_device_table>();
    fwtest::clear_console();
    EXPECT_EQ(add(*table, "02:00:00:00:00:01", "A", "T", "M"), 1);
    EXPECT_EQ(nvram("devicetype_userset"), "");
    EXPECT_THAT(
        fwtest::console_text(),
        testing::MatchesRegex(
            "\\*\\*\\*\\*shared_br_device_detect_add_user_defined_known_device_info\\([0-9]+\\):"
            "Attach WYNSHM_DEVICE_DETECT shared memory failed!!\n"));
}

// Sets the router's reservation variables, whose suffixes start at 1: entry 0 becomes
// dhcp_resrv_mac1 and dhcp_devname1. The number is passed separately as text so that a test can
// make it disagree with the entries. Nothing is saved here, so a test that restarts the store has
// to save first.
void reservations(const std::vector<std::pair<std::string, std::string>> &entries,
                  const char *number) {
    tolmNvramConfig_set("dhcp_resrv_num", number);
    for (size_t k = 0; k < entries.size(); ++k) {
        tolmNvramConfig_set(("dhcp_resrv_mac" + std::to_string(k + 1)).c_str(),
                            entries[k].first.c_str());
        tolmNvramConfig_set(("dhcp_devname" + std::to_string(k + 1)).c_str(),
                            entries[k].second.c_str());
    }
}

TEST(DhcpReservations, NoneWhenTheNumberIsEmptyZeroOrJunk) {
    // A usable reservation is present each time, so a count of 0 can only come from how the number
    // is read.
    for (const char *number : {"", "0", "-2", "abc"}) {
        reservations({{"02:00:00:00:00:01", "A"}}, number);
        table_image table = make_image<br_known_device_table>();
        EXPECT_EQ(shared_br_device_detect_append_ip_reservation_info_from_nvram(table.get()), 0);
        EXPECT_EQ(table->count, 0) << '"' << number << '"';
    }
}

TEST(DhcpReservations, AddedInOrderAndAnEmptyNameKeepsTheRecordsName) {
    table_image table = make_image<br_known_device_table>();
    // Slot 0 already holds the address of the second reservation, so that one becomes an update
    // and the first reservation is appended behind it.
    append(*table, {0, "Known", "02:00:00:00:00:02", "Printer", "P1", 1, 4, 5});
    const std::string long_name(40, 'r');
    // The three entries are a new address with an overlong name, a known address without a name,
    // and text that is no address. The last is passed over without making the whole call fail.
    reservations({{"02:00:00:00:00:01", long_name}, {"02:00:00:00:00:02", ""}, {"not a mac", "X"}},
                 "3");
    EXPECT_EQ(shared_br_device_detect_append_ip_reservation_info_from_nvram(table.get()), 0);
    ASSERT_EQ(table->count, 2);
    EXPECT_STREQ(table->records[0].name, "Known");
    EXPECT_STREQ(table->records[0].type, "Printer");
    EXPECT_STREQ(table->records[0].model, "P1");
    EXPECT_EQ(table->records[0].iqos_dev_type_id, 4);
    EXPECT_EQ(table->records[1].mac[5], 1);
    EXPECT_EQ(std::string(table->records[1].name), std::string(32, 'r'));
    EXPECT_EQ(table->records[1].valid, 1);
    EXPECT_EQ(table->records[1].entry_no, 1);
}

TEST(DhcpReservations, FullTableSkipsEachNewReservationWithALine) {
    table_image table = full_table();
    // The known address stands between two new ones, so its rename in slot 5 shows that a refused
    // reservation does not end the loop.
    reservations(
        {{"02:00:00:00:01:00", "A"}, {"02:00:00:00:00:05", "Renamed"}, {"02:00:00:00:01:01", "B"}},
        "3");
    fwtest::clear_console();
    EXPECT_EQ(shared_br_device_detect_append_ip_reservation_info_from_nvram(table.get()), 0);
    EXPECT_EQ(table->count, 256);
    EXPECT_STREQ(table->records[5].name, "Renamed");
    std::string console = fwtest::console_text();
    size_t lines = 0;
    // Counts the occurrences by searching again from one character past the last hit. Two are
    // expected, one for each new address.
    for (size_t at = console.find("User defined known device table is full!!");
         at != std::string::npos;
         at = console.find("User defined known device table is full!!", at + 1))
        ++lines;
    EXPECT_EQ(lines, 2u) << console;
}

// The table takes its 256th record (the slot at count 255) and refuses only a 257th.
TEST(BothAdds, TheLastFreeSlotIsTaken) {
    table_image table = full_table();
    // Lowering the count frees slot 255. The slot is cleared too, because full_table already
    // stored entry number 255 and valid 1 there, and the checks would pass on those leftovers.
    table->count = 255;
    std::memset(&table->records[255], 0, sizeof table->records[255]);
    EXPECT_EQ(add(*table, "02:00:00:00:01:00", "last", "T", "M"), 256);
    EXPECT_EQ(table->records[255].entry_no, 255);
    EXPECT_EQ(table->records[255].valid, 1);
    EXPECT_EQ(add(*table, "02:00:00:00:01:01", "over", "T", "M"), -1);

    // The slot is freed again so that the second add function meets the same boundary.
    table->count = 255;
    std::memset(&table->records[255], 0, sizeof table->records[255]);
    EXPECT_EQ(shared_br_device_detect_add_user_defined_known_device_iqos_info(
                  table.get(), "02:00:00:00:01:00", 1, 2),
              256);
    EXPECT_EQ(table->records[255].iqos_priority, 1);
}

// What a reservation adds is kept through a restart of the store: the type list entry at once
// (the add commits it), the record once the table is written.
TEST(DhcpReservations, WhatAReservationAddsSurvivesARestartOfTheStore) {
    attach({{"02:00:00:00:00:07", "Camera"}});
    reservations({{"02:00:00:00:00:07", "Porch"}}, "1");
    tolmNvramConfig_save();  // the router's own DHCP settings are committed
    table_image table = make_image<br_known_device_table>();
    ASSERT_EQ(shared_br_device_detect_append_ip_reservation_info_from_nvram(table.get()), 0);
    ASSERT_EQ(table->count, 1);

    // The restart comes before the table is written, so the list entry can only have survived
    // because the add saved it.
    ASSERT_TRUE(fwtest::restart_nvram_store());
    EXPECT_EQ(nvram("devicetype_userset"), "02:00:00:00:00:07;Camera@");

    ASSERT_EQ(shared_br_device_detect_write_known_device_info_to_nvram(table.get()), 0);
    ASSERT_TRUE(fwtest::restart_nvram_store());
    table_image back = make_image<br_known_device_table>();
    ASSERT_EQ(shared_br_device_detect_read_known_device_info_from_nvram(back.get()), 0);
    ASSERT_EQ(back->count, 1);
    EXPECT_STREQ(back->records[0].name, "Porch");
    EXPECT_EQ(back->records[0].mac[5], 7);
    EXPECT_EQ(back->records[0].valid, 1);
}

// As many reservations as the table has records are all read, the last one included.
TEST(DhcpReservations, AllOfAsManyAsTheTableHoldsAreAdded) {
    std::vector<std::pair<std::string, std::string>> entries;
    // Counting from 1 makes the last address 02:00:00:00:01:00, since 256 >> 8 is 1, so all 256
    // addresses differ. A loop stopping one short would leave a count of 255 and no "r256".
    for (int k = 1; k <= 256; ++k) {
        char mac[18];
        std::snprintf(mac, sizeof mac, "02:00:00:00:%02X:%02X", k >> 8, k & 0xFF);
        char name[8];
        std::snprintf(name, sizeof name, "r%d", k);
        entries.push_back({mac, name});
    }
    reservations(entries, "256");
    table_image table = make_image<br_known_device_table>();
    EXPECT_EQ(shared_br_device_detect_append_ip_reservation_info_from_nvram(table.get()), 0);
    ASSERT_EQ(table->count, 256);
    EXPECT_STREQ(table->records[255].name, "r256");
}

}  // namespace
