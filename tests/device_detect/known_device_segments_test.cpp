// SPDX-License-Identifier: MIT
// The two known-device segments: whole-table access, the auto-detected edits, the start-up
// reload, and the dump.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "known_device_support.h"
#include "nvram_store.h"
#include "sandbox.h"

namespace {

using fwtest::append;
using fwtest::make_image;
using testing::MatchesRegex;
using table_image = fwtest::image<br_known_device_table>;

// Reads the auto-detected segment into a fresh image and hands it to the caller. The check is
// EXPECT and not ASSERT because gtest's ASSERT macros return without a value and so fit only void
// functions; after a failed read the test goes on with whatever the image then holds.
table_image auto_detected() {
    table_image table = make_image<br_known_device_table>();
    EXPECT_EQ(shared_br_device_detect_read_auto_detected_known_device_info_from_shared_memory(
                  table.get()),
              0);
    return table;
}

// The same read for the user-defined segment. Each call takes a new snapshot, so a test has to
// call it again after a write to see the change.
table_image user_defined() {
    table_image table = make_image<br_known_device_table>();
    EXPECT_EQ(
        shared_br_device_detect_read_user_defined_known_device_info_from_shared_memory(table.get()),
        0);
    return table;
}

// SetUp creates the segments before each TEST_F body. The attach-failure test is a plain TEST
// under another suite name, so this set-up does not run for it.
struct KnownDeviceSegments : testing::Test {
    void SetUp() override { fwtest::create_known_device_segments(); }
};

// Writes one pattern through the user-defined pair of calls and looks at both segments before it
// writes through the auto-detected pair. If both pairs used one segment, the count of 0 expected
// in between would fail.
TEST_F(KnownDeviceSegments, WholeTablesRoundTripEachInItsOwnSegment) {
    table_image user = make_image<br_known_device_table>(),
                found = make_image<br_known_device_table>();
    // Fills the whole image, padding and unused records included. As 13 is odd, the low byte takes
    // all 256 values before it repeats (i = 19 gives 247, i = 20 gives 260 and so 4), which makes
    // a shifted or shortened copy show up in the comparison.
    for (size_t i = 0; i < sizeof *user; ++i)
        reinterpret_cast<unsigned char *>(user.get())[i] = static_cast<unsigned char>(i * 13);
    // The pattern has also run over count, so it gets a sensible value again: 256, a full table.
    user->count = 256;
    ASSERT_EQ(
        shared_br_device_detect_write_user_defined_known_device_info_to_shared_memory(user.get()),
        0);
    EXPECT_TRUE(fwtest::same_bytes(*user_defined(), *user));
    EXPECT_EQ(auto_detected()->count, 0);
    ASSERT_EQ(
        shared_br_device_detect_write_auto_detected_known_device_info_to_shared_memory(user.get()),
        0);
    EXPECT_TRUE(fwtest::same_bytes(*auto_detected(), *user));
}

// Calls each operation once with no segment created. The order of the calls matters, because the
// expected console text at the end is one expression built in the same order.
TEST(KnownDeviceSegmentsMissing, EveryOperationOnThemReportsTheAttachFailure) {
    table_image table = make_image<br_known_device_table>();
    // A marker: a failed read must leave the caller's image alone, so the 7 has to be there still
    // after all the calls.
    table->count = 7;
    const unsigned char mac[6] = {2, 0, 0, 0, 0, 1};
    // Serves as name, model and type at once. The add copies whole fixed-size fields, so the array
    // needs the width of the largest, 36 bytes; a bare "x" literal would be read past its end.
    const char field[36] = "x";
    fwtest::clear_console();
    EXPECT_EQ(
        shared_br_device_detect_read_user_defined_known_device_info_from_shared_memory(table.get()),
        -1);
    EXPECT_EQ(
        shared_br_device_detect_write_user_defined_known_device_info_to_shared_memory(table.get()),
        -1);
    EXPECT_EQ(shared_br_device_detect_read_auto_detected_known_device_info_from_shared_memory(
                  table.get()),
              -1);
    EXPECT_EQ(
        shared_br_device_detect_write_auto_detected_known_device_info_to_shared_memory(table.get()),
        -1);
    // The add reports success although the attach failed, and so does the reload below. Only the
    // console message tells of the failure; the readers, writers and setters return -1.
    EXPECT_EQ(shared_br_device_detect_add_auto_detected_known_device_info_to_shared_memory(
                  mac, field, field, field, 0),
              0);
    EXPECT_EQ(
        shared_br_device_detect_set_auto_detected_known_device_info_name_to_shared_memory_by_mac(
            mac, "n"),
        -1);
    EXPECT_EQ(
        shared_br_device_detect_set_auto_detected_known_device_info_type_to_shared_memory_by_mac(
            mac, "t"),
        -1);
    EXPECT_EQ(shared_br_device_detect_reload_all_user_defined_info_to_shared_memory(), 0);
    EXPECT_EQ(table->count, 7);
    // Builds the pattern for one message. Asterisks and parentheses are escaped to stand for
    // themselves, and the number in parentheses may be any digits, so edits that move the message
    // within its source do not break the test.
    auto failed = [](const std::string &function, const std::string &segment) {
        return "\\*\\*\\*\\*" + function + "\\([0-9]+\\):Attach " + segment +
               " shared memory failed!!\n";
    };
    const char *user = "WYNSHM_USER_DEFINED_KNOWN_DEVICE",
               *detected = "WYNSHM_AUTO_DETECTED_KNOWN_DEVICE";
    // MatchesRegex must match the whole text, so a missing, extra or reordered message fails. The
    // eight calls give exactly eight messages, the one from the reload naming the user-defined
    // segment.
    EXPECT_THAT(
        fwtest::console_text(),
        MatchesRegex(
            failed("shared_br_device_detect_read_user_defined_known_device_info_from_shared_memory",
                   user) +
            failed("shared_br_device_detect_write_user_defined_known_device_info_to_shared_memory",
                   user) +
            failed(
                "shared_br_device_detect_read_auto_detected_known_device_info_from_shared_memory",
                detected) +
            failed("shared_br_device_detect_write_auto_detected_known_device_info_to_shared_memory",
                   detected) +
            failed("shared_br_device_detect_add_auto_detected_known_device_info_to_shared_memory",
                   detected) +
            failed("shared_br_device_detect_set_auto_detected_known_device_info_name_to_shared_"
                   "memory_by_mac",
                   detected) +
            failed("shared_br_device_detect_set_auto_detected_known_device_info_type_to_shared_"
                   "memory_by_mac",
                   detected) +
            failed("shared_br_device_detect_reload_all_user_defined_info_to_shared_memory", user)));
}

// Fixed fields as the attached-device record holds them.
struct detected_fields {
    // set_field takes its size from these arrays, so the widths decide where a text is cut and how
    // many zero bytes follow it.
    char name[36], model[32], type[32];
};

// The order is name, model, type, whereas known_record has type before model. The struct starts
// uninitialised, which is fine because set_field writes every byte of each array.
detected_fields fields(const char *name, const char *model, const char *type) {
    detected_fields f;
    fwtest::set_field(f.name, name);
    fwtest::set_field(f.model, model);
    fwtest::set_field(f.type, type);
    return f;
}

// Turns the address text into six octets and passes the fields on as raw arrays, so a field
// without a terminator reaches the add unchanged. The add's own result is returned for the caller
// to check.
int add_detected(const char *mac_text, const detected_fields &f, int aux_flag) {
    unsigned char mac[6];
    fwtest::mac_bytes(mac_text, mac);
    return shared_br_device_detect_add_auto_detected_known_device_info_to_shared_memory(
        mac, f.name, f.model, f.type, aux_flag);
}

// Two different addresses fill records 0 and 1. A third add repeats the first address and must
// change record 0 in place, so the count stays at 2.
TEST_F(KnownDeviceSegments, AutoDetectedAddAppendsThenUpdatesWholeFields) {
    ASSERT_EQ(add_detected("02:00:00:00:00:01", fields("Phone", "P1", "Mobile"), 4), 0);
    ASSERT_EQ(add_detected("02:00:00:00:00:02", fields("TV", "", "Television"), 0), 0);
    table_image table = auto_detected();
    ASSERT_EQ(table->count, 2);
    EXPECT_STREQ(table->records[0].name, "Phone");
    EXPECT_STREQ(table->records[0].model, "P1");
    EXPECT_STREQ(table->records[0].type, "Mobile");
    EXPECT_EQ(table->records[0].aux_flag, 4);

    // valid, entry_no and the QoS values are not the add's: they stay.
    table->records[0].valid = 1;
    // Values other than 0, so that an update which cleared the record first would be noticed.
    table->records[0].entry_no = 9;
    table->records[0].iqos_priority = 3;
    // The edits so far are in the local snapshot only; they must be written back before the next
    // add can meet them.
    ASSERT_EQ(
        shared_br_device_detect_write_auto_detected_known_device_info_to_shared_memory(table.get()),
        0);
    // Model and type are empty on purpose: the update must replace "P1" with an empty text and not
    // keep the old value where the new one is blank.
    detected_fields whole = fields("", "", "");
    std::memset(whole.name, 'N',
                sizeof whole.name);  // all 36 bytes are copied, no terminator added
    ASSERT_EQ(add_detected("02:00:00:00:00:01", whole, 5), 0);
    table = auto_detected();
    ASSERT_EQ(table->count, 2);
    // The name now fills its field with no terminator, so a string comparison would run on into
    // the bytes behind it.
    EXPECT_EQ(std::memcmp(table->records[0].name, whole.name, 36), 0);
    EXPECT_STREQ(table->records[0].model, "");
    EXPECT_EQ(table->records[0].aux_flag, 5);
    EXPECT_EQ(table->records[0].valid, 1);
    EXPECT_EQ(table->records[0].entry_no, 9);
    EXPECT_EQ(table->records[0].iqos_priority, 3);
}

// An add that finds 256 records empties the table first and then stores its device as record 0.
// This holds even when the address is already in the table, where an in-place update might have
// been expected.
TEST_F(KnownDeviceSegments, FullAutoDetectedTableRestartsWithTheOneDevice) {
    for (const char *mac : {"02:00:00:00:01:00", "02:00:00:00:00:07"}) {  // new, and already in it
        table_image table = make_image<br_known_device_table>();
        for (int i = 0; i < 256; ++i) {
            char text[18];
            // Gives entry i its own address, 255 becoming 02:00:00:00:00:FF. The first address of
            // the outer loop, ending 01:00, would be number 256 and is therefore new; the one
            // ending 00:07 belongs to entry 7. The text takes 17 characters and a terminator,
            // hence 18 bytes.
            std::snprintf(text, sizeof text, "02:00:00:00:%02X:%02X", i >> 8, i & 0xFF);
            append(*table, {i, "old", text, "T", "M", 1, 0, 0});
        }
        ASSERT_EQ(shared_br_device_detect_write_auto_detected_known_device_info_to_shared_memory(
                      table.get()),
                  0);
        fwtest::clear_console();
        ASSERT_EQ(add_detected(mac, fields("New", "M", "T"), 1), 0);
        table = auto_detected();
        table_image expected = make_image<br_known_device_table>();
        // The add sets neither valid nor entry_no, so both are 0 in the rebuilt record. Comparing
        // whole images also proves that nothing of the other 255 old records is left behind.
        br_known_device_info &record = append(*expected, {0, "New", mac, "T", "M", 0, 0, 0});
        // known_record has no aux_flag, so it is set through the reference that append returns.
        record.aux_flag = 1;
        EXPECT_TRUE(fwtest::same_bytes(*table, *expected)) << mac;
        // The console was cleared just before the add, so this must be the only message. Unlike
        // the attach failures it ends without a newline.
        EXPECT_THAT(
            fwtest::console_text(),
            MatchesRegex(
                "\\*\\*\\*\\*shared_br_device_detect_add_auto_detected_known_device_info_to_shared_"
                "memory"
                "\\([0-9]+\\): Auto detected known device table is full, clean and rebuild it!!"));
    }
}

// Covers three inputs to the setters: a text too long for the field, an empty text, and an address
// that is not in the table.
TEST_F(KnownDeviceSegments, NameAndTypeSettersEditOnlyTheirField) {
    ASSERT_EQ(add_detected("02:00:00:00:00:01", fields("Phone", "P1", "Mobile"), 4), 0);
    const unsigned char mac[6] = {2, 0, 0, 0, 0, 1}, absent[6] = {2, 0, 0, 0, 0, 9};
    const std::string long_text(40, 'z');
    ASSERT_EQ(
        shared_br_device_detect_set_auto_detected_known_device_info_name_to_shared_memory_by_mac(
            mac, long_text.c_str()),
        0);
    ASSERT_EQ(
        shared_br_device_detect_set_auto_detected_known_device_info_type_to_shared_memory_by_mac(
            mac, long_text.c_str()),
        0);
    table_image table = auto_detected();
    // The 40 characters are cut to 32 for the name, though its field has 36 bytes, and to 31 for
    // the type, which leaves room for the terminator in 32. Building a std::string stops at the
    // first zero byte, so the lengths also show that a terminator was written.
    EXPECT_EQ(std::string(table->records[0].name), std::string(32, 'z'));
    EXPECT_EQ(std::string(table->records[0].type), std::string(31, 'z'));
    EXPECT_STREQ(table->records[0].model, "P1");
    EXPECT_EQ(table->records[0].aux_flag, 4);

    // An empty text is a value like any other: it clears the field and is not taken as "leave
    // unchanged".
    ASSERT_EQ(
        shared_br_device_detect_set_auto_detected_known_device_info_type_to_shared_memory_by_mac(
            mac, ""),
        0);
    EXPECT_STREQ(auto_detected()->records[0].type, "");

    // Taken before the calls with the absent address. They return 0, since -1 is for a failed
    // attach, and must neither add a record nor change a byte.
    table_image before = auto_detected();
    EXPECT_EQ(
        shared_br_device_detect_set_auto_detected_known_device_info_name_to_shared_memory_by_mac(
            absent, "x"),
        0);
    EXPECT_EQ(
        shared_br_device_detect_set_auto_detected_known_device_info_type_to_shared_memory_by_mac(
            absent, "x"),
        0);
    EXPECT_TRUE(fwtest::same_bytes(*auto_detected(), *before));
}

// Follows both sources into one table. The stored "Old" record has valid 0 and is dropped,
// reservation 1 has an unknown address and is appended, and reservation 2 matches the stored
// Office PC record.
TEST_F(KnownDeviceSegments, ReloadPublishesNvramRecordsThenNewReservations) {
    tolmNvramConfig_set(
        "Knowned_attach_devices",
        "2@0;Office PC;00:1A:2B:3D:4E:5F;Computer;;1;0;0@1;Old;02:00:00:00:00:02;T;M;0;0;0");
    tolmNvramConfig_set("dhcp_resrv_num", "2");
    tolmNvramConfig_set("dhcp_resrv_mac1", "02:00:00:00:00:09");
    tolmNvramConfig_set("dhcp_devname1", "Camera");
    // The stored address in lower case: it must match the upper-case one in the record text, or
    // the device would appear twice.
    tolmNvramConfig_set("dhcp_resrv_mac2", "00:1a:2b:3d:4e:5f");
    tolmNvramConfig_set("dhcp_devname2", "Desk");
    // Old content in the user-defined segment, which the reload must replace and not merge with.
    table_image stale = make_image<br_known_device_table>();
    append(*stale, {0, "stale", "02:00:00:00:00:77", "T", "M", 1, 0, 0});
    shared_br_device_detect_write_user_defined_known_device_info_to_shared_memory(stale.get());
    // Content in the other segment, which the reload must not touch.
    table_image detected = make_image<br_known_device_table>();
    append(*detected, {0, "kept", "02:00:00:00:00:66", "T", "M", 1, 0, 0});
    shared_br_device_detect_write_auto_detected_known_device_info_to_shared_memory(detected.get());

    EXPECT_EQ(shared_br_device_detect_reload_all_user_defined_info_to_shared_memory(), 0);
    table_image table = user_defined();
    table_image expected = make_image<br_known_device_table>();
    // The matching reservation gives the record its name, "Desk", and sets aux_flag to 1, while
    // the type "Computer" stays. The new reservation becomes entry 1 with empty type and model,
    // valid 1 and the same flag.
    append(*expected, {0, "Desk", "00:1A:2B:3D:4E:5F", "Computer", "", 1, 0, 0}).aux_flag = 1;
    append(*expected, {1, "Camera", "02:00:00:00:00:09", "", "", 1, 0, 0}).aux_flag = 1;
    EXPECT_TRUE(fwtest::same_bytes(*table, *expected));
    EXPECT_TRUE(fwtest::same_bytes(*auto_detected(), *detected));

    // With both values empty the reload still publishes, and the result is an empty table in place
    // of the two records. The address and name keys of the reservations are still set, so it is
    // the empty number that switches them off.
    tolmNvramConfig_set("Knowned_attach_devices", "");
    tolmNvramConfig_set("dhcp_resrv_num", "");
    EXPECT_EQ(shared_br_device_detect_reload_all_user_defined_info_to_shared_memory(), 0);
    EXPECT_TRUE(fwtest::same_bytes(*user_defined(), *make_image<br_known_device_table>()));
}

// Prints one table with the QoS columns off and then on. Without them a row has number, address,
// name, model and type before valid; with them 12 and 4 come in between. Model comes before type
// here, the reverse of the stored text.
TEST(KnownDeviceDump, FiveOrSevenColumnsBeforeValid) {
    table_image table = make_image<br_known_device_table>();
    append(*table, {3, "Office PC", "00:1A:2B:3D:4E:5F", "Computer", "M1", 1, 12, 4});
    append(*table, {4, "", "02:00:00:00:00:02", "", "", 0, 0, 0});
    std::memset(table->records[1].name, 'N', 36);  // no terminator: printed bounded
    const std::string frame(67, '='), name36(36, 'N');

    // A null path sends the dump to the console. The address was given in upper case and is
    // printed in lower case.
    ASSERT_EQ(shared_br_device_detect_print_known_device_info_table(table.get(), nullptr), 0);
    EXPECT_EQ(fwtest::console_text(), frame +
                                          "\nKnown devices count: 2\n"
                                          "3\t00:1a:2b:3d:4e:5f\tOffice PC\tM1\tComputer\t1\n"
                                          "4\t02:00:00:00:00:02\t" +
                                          name36 + "\t\t\t0\n" + frame + "\n");

    // Switches on the two extra columns; from here on the output goes to a file.
    tolmNvramConfig_set("broadstream_iqos_enable", "1");
    ASSERT_EQ(shared_br_device_detect_print_known_device_info_table(table.get(), "/tmp/known.txt"),
              0);
    EXPECT_EQ(fwtest::read_file("/tmp/known.txt"),
              frame +
                  "\nKnown devices count: 2\n"
                  "3\t00:1a:2b:3d:4e:5f\tOffice PC\tM1\tComputer\t12\t4\t1\n"
                  "4\t02:00:00:00:00:02\t" +
                  name36 + "\t\t\t0\t0\t0\n" + frame + "\n");

    // Dumps to the same path again. The file must hold just the new text, so an earlier dump is
    // replaced and not appended to.
    table->count = 0;
    ASSERT_EQ(shared_br_device_detect_print_known_device_info_table(table.get(), "/tmp/known.txt"),
              0);
    EXPECT_EQ(fwtest::read_file("/tmp/known.txt"),
              frame + "\nKnown devices count: 0\n" + frame + "\n");
    // A path that cannot be opened is not reported: the result is 0 as well.
    EXPECT_EQ(shared_br_device_detect_print_known_device_info_table(table.get(), "/no/such/dir/x"),
              0);
}

// A restart of the router: the store keeps only what was committed, and the start-up reload
// rebuilds the segment from it, the written records first, then the reservations.
TEST_F(KnownDeviceSegments, ReloadAfterARestartOfTheStoreGivesTheCommittedTable) {
    table_image written = make_image<br_known_device_table>();
    append(*written, {0, "Office PC", "00:1A:2B:3D:4E:5F", "Computer", "Z1", 1, 3, 4});
    ASSERT_EQ(shared_br_device_detect_write_known_device_info_to_nvram(written.get()), 0);
    tolmNvramConfig_set("dhcp_resrv_num", "1");
    tolmNvramConfig_set("dhcp_resrv_mac1", "02:00:00:00:00:09");
    tolmNvramConfig_set("dhcp_devname1", "Camera");
    // Commits the reservation values, which were only set so far. Without it they would be gone
    // after the restart and "Camera" would be missing.
    tolmNvramConfig_save();
    // Set after the save, so it replaces the record text in the running store only. If the restart
    // kept it, the reload would show "Unsaved" in place of "Office PC".
    tolmNvramConfig_set("Knowned_attach_devices", "1@0;Unsaved;02:00:00:00:00:55;T;M;1;0;0");

    ASSERT_TRUE(fwtest::restart_nvram_store());
    EXPECT_EQ(shared_br_device_detect_reload_all_user_defined_info_to_shared_memory(), 0);
    table_image expected = make_image<br_known_device_table>();
    // A record from the stored text comes back with its QoS values and with aux_flag untouched;
    // only the one from a reservation has the flag set.
    append(*expected, {0, "Office PC", "00:1A:2B:3D:4E:5F", "Computer", "Z1", 1, 3, 4});
    append(*expected, {1, "Camera", "02:00:00:00:00:09", "", "", 1, 0, 0}).aux_flag = 1;
    EXPECT_TRUE(fwtest::same_bytes(*user_defined(), *expected));
}

// The auto-detected table takes a 256th device; only the add that meets 256 empties it.
TEST_F(KnownDeviceSegments, AutoDetectedTableTakesItsLastFreeSlot) {
    table_image table = make_image<br_known_device_table>();
    // Entries 0 to 254, which leaves exactly record 255 free.
    for (int i = 0; i < 255; ++i) {
        char text[18];
        std::snprintf(text, sizeof text, "02:00:00:00:%02X:%02X", i >> 8, i & 0xFF);
        append(*table, {i, "old", text, "T", "M", 1, 0, 0});
    }
    ASSERT_EQ(
        shared_br_device_detect_write_auto_detected_known_device_info_to_shared_memory(table.get()),
        0);
    fwtest::clear_console();
    // This address is not among the 255, whose last ends in 00:FE, so the add has to append.
    ASSERT_EQ(add_detected("02:00:00:00:01:00", fields("Last", "M", "T"), 1), 0);
    table = auto_detected();
    EXPECT_EQ(table->count, 256);
    EXPECT_STREQ(table->records[255].name, "Last");
    EXPECT_STREQ(table->records[0].name, "old");
    // An empty console proves that the table was not cleared and rebuilt on the way.
    EXPECT_EQ(fwtest::console_text(), "");
}

}  // namespace
