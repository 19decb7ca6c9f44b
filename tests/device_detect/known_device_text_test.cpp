// SPDX-License-Identifier: MIT
// The known-device text of "Knowned_attach_devices": what the reader makes of stored texts, what
// the writer stores, and the 32767-character limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <vector>

#include "known_device_support.h"
#include "nvram_store.h"
#include "sandbox.h"

namespace {

using fwtest::append;
using fwtest::known_record;
using fwtest::make_image;
using table_image = fwtest::image<br_known_device_table>;

constexpr const char *key = "Knowned_attach_devices";

// Records go in from slot 0 in list order, whatever their entry_no, which makes this fit for the
// expected side of a comparison too.
table_image table_of(const std::vector<known_record> &records) {
    table_image table = make_image<br_known_device_table>();
    for (const known_record &r : records) append(*table, r);
    return table;
}

// Goes through the store as the real reader does. Because of the 0xEE filling, any byte the reader
// leaves alone, even in an unused record, makes a later whole-image comparison fail.
table_image read_text(const std::string &stored) {
    tolmNvramConfig_set(key, stored.c_str());
    table_image table = make_image<br_known_device_table>();
    std::memset(table.get(), 0xEE, sizeof *table);  // the reader replaces everything
    EXPECT_EQ(shared_br_device_detect_read_known_device_info_from_nvram(table.get()), 0);
    return table;
}

// Returns what the store holds after the write, not a value the writer hands back.
std::string written_text(const br_known_device_table &table) {
    EXPECT_EQ(shared_br_device_detect_write_known_device_info_to_nvram(&table), 0);
    return fwtest::nvram(key);
}

// The reader keeps 32 characters of a name and 31 of a type or model. The 40-character texts lie
// beyond both limits, and the others are what is left of them.
const std::string n32(32, 'n'), n40(40, 'n'), t31(31, 't'), t40(40, 't'), m31(31, 'm'),
    m40(40, 'm');

TEST(KnownDeviceText, ReaderBuildsTheseTables) {
    // In the numbers case " 12x" gives 12, "1:2:3" fills three octets and leaves the rest 0, "-3"
    // counts as valid because it is not 0, and "y" gives 0. Where records are dropped, the
    // survivor moves to slot 0 but keeps its entry_no of 2.
    struct {
        const char *label;
        std::string stored;
        std::vector<known_record> expected;
    } cases[] = {
        {"empty value", "", {}},
        {"count only", "0", {}},
        {"only separators", "@@@", {}},
        {"example",
         "1@0;Office PC;00:1A:2B:3D:4E:5F;Computer;;1;0;0",
         {{0, "Office PC", "00:1A:2B:3D:4E:5F", "Computer", "", 1, 0, 0}}},
        {"lower-case address, model, QoS values",
         "1@0;Office PC;00:1a:2b:3d:4e:5f;Computer;Laptop X;1;3;7",
         {{0, "Office PC", "00:1A:2B:3D:4E:5F", "Computer", "Laptop X", 1, 3, 7}}},
        {"stored count is ignored",
         "9@0;A;00:00:00:00:00:01;T;M;1;0;0",
         {{0, "A", "00:00:00:00:00:01", "T", "M", 1, 0, 0}}},
        {"empty fields keep their places",
         "1@4;;02:00:00:00:00:04;;;1;5;6",
         {{4, "", "02:00:00:00:00:04", "", "", 1, 5, 6}}},
        {"valid 0 and short records are dropped, the next takes the slot",
         "4@0;A;00:00:00:00:00:01;T;M;0;0;0@1;B;00:00:00:00:00:02;T;M@2;C;00:00:00:00:00:03;T;M;1;"
         "0;0",
         {{2, "C", "00:00:00:00:00:03", "T", "M", 1, 0, 0}}},
        {"runs of @ are one separator, extra fields ignored, duplicates kept",
         "2@@@7;A;00:00:00:00:00:01;T;M;1;2;3;extra;more@@7;A;00:00:00:00:00:01;T;M;1;2;3@",
         {{7, "A", "00:00:00:00:00:01", "T", "M", 1, 2, 3},
          {7, "A", "00:00:00:00:00:01", "T", "M", 1, 2, 3}}},
        {"over-long texts are cut",
         "1@0;" + n40 + ";00:00:00:00:00:01;" + t40 + ";" + m40 + ";1;0;0",
         {{0, n32, "00:00:00:00:00:01", t31, m31, 1, 0, 0}}},
        {"numbers: blanks, signs, junk, garbage address",
         "1@ 12x;A;1:2:3;T;M; -3;+4;y",
         {{12, "A", "01:02:03:00:00:00", "T", "M", -3, 4, 0}}},
        {"numbers saturate",
         "1@99999999999;A;00:00:00:00:00:01;T;M;1;-99999999999;2147483647",
         {{INT_MAX, "A", "00:00:00:00:00:01", "T", "M", 1, INT_MIN, INT_MAX}}},
        {"an address of seven groups gives six octets and nothing more",
         "1@0;Name;02:00:00:00:00:01:7F;T;M;1;0;0",
         {{0, "Name", "02:00:00:00:00:01", "T", "M", 1, 0, 0}}},
    };
    for (auto &c : cases) {
        table_image got = read_text(c.stored);
        table_image expected = table_of(c.expected);
        EXPECT_TRUE(fwtest::same_bytes(*got, *expected)) << c.label << ": count " << got->count;
    }
}

// Compares exact texts, since reading back would not show a record with valid 0, which the writer
// stores and the reader drops. Inside texts ';' and '@' become '_', while apostrophes and blanks
// stay.
TEST(KnownDeviceText, WriterStoresTheseTexts) {
    struct {
        const char *label;
        std::vector<known_record> records;
        std::string text;
    } cases[] = {
        {"empty table", {}, "0"},
        {"example",
         {{0, "Office PC", "00:1a:2b:3d:4e:5f", "Computer", "", 1, 0, 0}},
         "1@0;Office PC;00:1A:2B:3D:4E:5F;Computer;;1;0;0"},
        {"type before model, valid 0 written too",
         {{0, "A", "00:00:00:00:00:01", "Type", "Model", 1, 3, 7},
          {1, "", "00:00:00:00:00:02", "", "", 0, -1, 0}},
         "2@0;A;00:00:00:00:00:01;Type;Model;1;3;7@1;;00:00:00:00:00:02;;;0;-1;0"},
        {"separators inside texts",
         {{0, "Bob's PC; upstairs", "00:00:00:00:00:01", "a@b", "x;y@z", 1, 0, 0}},
         "1@0;Bob's PC_ upstairs;00:00:00:00:00:01;a_b;x_y_z;1;0;0"},
    };
    for (auto &c : cases) EXPECT_EQ(written_text(*table_of(c.records)), c.text) << c.label;

    table_image unterminated = table_of({{0, "", "00:00:00:00:00:01", "", "", 1, 0, 0}});
    // The writer must stop at the end of the field, so all 36 characters are stored, 4 more than
    // the reader would keep.
    std::memset(unterminated->records[0].name, 'N', 36);  // a whole field without its NUL
    EXPECT_EQ(written_text(*unterminated),
              "1@0;" + std::string(36, 'N') + ";00:00:00:00:00:01;;;1;0;0");
}

// Record 2 is stored but dropped on reading, so record 3 comes back in slot 2. Its 40-character
// name is cut twice: to 36 by the field and to 32 by the reader.
TEST(KnownDeviceText, RoundTripKeepsRecordsButAuxFlagLongNamesAndInvalidOnes) {
    table_image table = table_of({{0, "Office PC", "00:1A:2B:3D:4E:5F", "Computer", "", 1, 0, 0},
                                  {1, "", "02:00:00:00:00:02", "Phone", "", 1, 9, -2},
                                  {2, "gone", "02:00:00:00:00:03", "T", "M", 0, 0, 0},
                                  {3, n40, "02:00:00:00:00:04", "a;b", "c@d", 1, 0, 0}});
    // The stored text has no place for this flag, so the expected table leaves it unset.
    for (int i = 0; i < table->count; ++i) table->records[i].aux_flag = 1;
    written_text(*table);
    table_image back = read_text(fwtest::nvram(key));
    table_image expected = table_of({{0, "Office PC", "00:1A:2B:3D:4E:5F", "Computer", "", 1, 0, 0},
                                     {1, "", "02:00:00:00:00:02", "Phone", "", 1, 9, -2},
                                     {3, n32, "02:00:00:00:00:04", "a_b", "c_d", 1, 0, 0}});
    EXPECT_TRUE(fwtest::same_bytes(*back, *expected));
}

// Makes records that differ in all but type, model and valid: 255 gives "dev255", an address
// ending in 00:FF, and the QoS values 255 and -255. A swapped or repeated record therefore cannot
// go unnoticed.
known_record numbered(int i, const std::string &name = "dev") {
    char mac[18];
    std::snprintf(mac, sizeof mac, "02:00:00:00:%02X:%02X", i >> 8, i & 0xFF);
    return {i, name + std::to_string(i), mac, "T", "M", 1, i, -i};
}

TEST(KnownDeviceText, FullTableRoundTripsAndTheReaderStopsAt256) {
    table_image table = make_image<br_known_device_table>();
    for (int i = 0; i < 256; ++i) append(*table, numbered(i));
    std::string text = written_text(*table);
    // With start position 0, rfind only tests whether the text begins with "256@".
    EXPECT_EQ(text.rfind("256@", 0), 0u);
    table_image back = read_text(text);
    EXPECT_TRUE(fwtest::same_bytes(*back, *table));

    // Adds 44 valid records behind the 256. The text stays under 13,000 characters, so it is the
    // table's capacity that stops the reader and not the length limit.
    for (int i = 256; i < 300; ++i)
        text.append("@").append(std::to_string(i)).append(";x;02:00:00:00:01:00;T;M;1;0;0");
    back = read_text(text);
    EXPECT_TRUE(fwtest::same_bytes(*back, *table));
}

// Records of 169 characters each: every field at its widest.
br_known_device_info &widest(br_known_device_table &table) {
    // INT_MIN prints as 11 characters, the longest an int can be. Four of them, 36 for the name,
    // 17 for the address and 32 each for type and model make 161; seven ';' and the leading '@'
    // bring it to 169.
    br_known_device_info &record =
        append(table, {INT_MIN, "", "FF:FF:FF:FF:FF:FF", "", "", INT_MIN, INT_MIN, INT_MIN});
    std::memset(record.name, 'N', sizeof record.name);
    std::memset(record.type, 'T', sizeof record.type);
    std::memset(record.model, 'M', sizeof record.model);
    return record;
}

int stored_count(const std::string &text) { return std::atoi(text.c_str()); }
// Works as a record count because each record starts with '@' and the writer replaces that
// character inside texts.
size_t records_in(const std::string &text) { return std::count(text.begin(), text.end(), '@'); }

TEST(KnownDeviceText, WriterStaysWithinTheLimitAndLeavesOutWholeRecords) {
    // "194" and 193 widest records and one of 147 characters make exactly 32767.
    table_image table = make_image<br_known_device_table>();
    for (int i = 0; i < 193; ++i) widest(*table);
    // Shortens the name of record 193 to 14 characters, 22 fewer, and so the record to 147. The
    // sum is 3 + 193 * 169 + 147 = 32767.
    std::memset(widest(*table).name + 14, 0, 22);
    // Fills the table up to 256 records, so the leading count must be that of the records stored
    // and not the table's own.
    for (int i = 0; i < 62; ++i) append(*table, numbered(i));  // short, but behind the limit
    std::string text = written_text(*table);
    EXPECT_EQ(text.size(), 32767u);
    EXPECT_EQ(stored_count(text), 194);
    EXPECT_EQ(records_in(text), 194u);
    // The last number is complete, so the final record was not cut short.
    EXPECT_EQ(text.substr(text.size() - 12), ";-2147483648");
    EXPECT_EQ(read_text(text)->count, 194);

    // One character more: that record goes, and everything after it.
    table->records[193].name[14] = 'N';
    // Now the text would need 32768 characters. Without that record 147 are free, enough for a
    // short one from behind it, but the writer stops at the first record that does not fit.
    text = written_text(*table);
    EXPECT_EQ(stored_count(text), 193);
    EXPECT_EQ(records_in(text), 193u);
    EXPECT_EQ(text.size(), 3 + 193 * 169u);
    EXPECT_EQ(read_text(text)->count, 193);

    // A full table of the widest records.
    table_image widest_table = make_image<br_known_device_table>();
    // 256 * 169 is 43264, far beyond the limit. Whatever number is stored, the leading count must
    // agree with it.
    for (int i = 0; i < 256; ++i) widest(*widest_table);
    text = written_text(*widest_table);
    EXPECT_LE(text.size(), 32767u);
    EXPECT_EQ(static_cast<size_t>(stored_count(text)), records_in(text));
}

TEST(KnownDeviceText, ReaderCutsAStoredValueAt32767) {
    const std::string record = "@0;" + std::string(100, 'x') + ";02:00:00:00:00:01;T;M;1;0;0";
    std::string text = "300";
    // Each record has 131 characters, so the text is now 3 + 249 * 131 = 32622 long. The last one
    // gets 118 'y' to reach the limit exactly.
    for (int i = 0; i < 249; ++i) text += record;
    // The limit falls just behind the last record's valid field: its QoS values are cut off.
    const std::string tail = ";02:00:00:00:00:01;T;M;1";
    text += "@0;" + std::string(32767 - text.size() - 3 - tail.size(), 'y') + tail;
    ASSERT_EQ(text.size(), 32767u);
    // Everything appended here lies behind the cut, so the "late" record must not appear. With 250
    // records the table still has room, which leaves the length as the only reason.
    table_image table = read_text(text + ";5;6@0;late;02:00:00:00:00:02;T;M;1;0;0");
    ASSERT_EQ(table->count, 250);
    // A record that ends after valid is accepted and its two missing numbers read as 0. One that
    // ends before valid is dropped, as the reader cases above show.
    EXPECT_EQ(table->records[249].valid, 1);
    EXPECT_EQ(table->records[249].iqos_dev_type_id, 0);
    EXPECT_EQ(table->records[249].iqos_priority, 0);
}

// A null table gives -1 from both directions, and the writer must fail before it touches the
// stored value.
TEST(KnownDeviceText, NoImageNoWork) {
    tolmNvramConfig_set(key, "untouched");
    EXPECT_EQ(shared_br_device_detect_read_known_device_info_from_nvram(nullptr), -1);
    EXPECT_EQ(shared_br_device_detect_write_known_device_info_to_nvram(nullptr), -1);
    EXPECT_EQ(fwtest::nvram(key), "untouched");
}

// The writer commits: after a restart of the store the reader finds the table it wrote.
TEST(KnownDeviceText, WrittenTableSurvivesARestartOfTheStore) {
    // Uses only values the text can carry: a name of 32 characters, the longest that comes back
    // whole, both records valid, and aux_flag not set. That is why the whole images can be equal.
    table_image table = table_of({{0, "Office PC", "00:1A:2B:3D:4E:5F", "Computer", "", 1, 0, 0},
                                  {1, n32, "02:00:00:00:00:02", "TV", "Bravia", 1, 5, 7}});
    ASSERT_EQ(shared_br_device_detect_write_known_device_info_to_nvram(table.get()), 0);
    ASSERT_TRUE(fwtest::restart_nvram_store());
    table_image back = make_image<br_known_device_table>();
    ASSERT_EQ(shared_br_device_detect_read_known_device_info_from_nvram(back.get()), 0);
    EXPECT_EQ(back->count, 2);
    EXPECT_TRUE(fwtest::same_bytes(*back, *table));
}

}  // namespace
