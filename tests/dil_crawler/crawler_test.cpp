// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "fwshared.h"
#include "images.h"
#include "other_user.h"
#include "sandbox.h"

namespace {

using fwtest::image;
using fwtest::make_image;

// Checks a crawl that turns the device files of one folder into a table of records, and a query
// that reads the table back by MAC address. A test first writes its files, then crawls, then looks
// at the records directly or through query; files written after the crawl are not in the table.
// Records follow the sorted listing of the folder, and several tests depend on that order. The
// folder and the listing in /tmp have fixed paths and are the state that crawls share.
const std::string folder = "/tmp/dal/d2d/";

using members = std::vector<std::pair<std::string, std::string>>;

// Nothing is escaped, so keys and values must not contain quotes or backslashes. No members give
// "{}".
std::string json_object(const members &values) {
    std::string json = "{";
    // A length of 1 means that just the opening brace is there, so the first member gets no comma
    // before it.
    for (const auto &[key, value] : values)
        json += (json.size() > 1 ? ", \"" : "\"") + key + "\": \"" + value + "\"";
    return json + "}";
}

// Can write nothing but string members in valid JSON; tests that need a number, a null or broken
// text call write_file themselves.
void device_file(const std::string &name, const members &values) {
    fwtest::write_file(folder + name, json_object(values));
}

// What a query wrote; outputs start as "unset" so that "nothing written" shows.
struct answer {
    // The custom outputs are the texts "true" and "false", not numbers.
    std::string name, name_custom, model, model_custom, type, type_custom;
};

answer query(const dil_crawler_table *table, const char *mac) {
    // Room for 64 characters and the NUL, the width at which the crawl also cuts a long name.
    char name[65] = "unset", model[65] = "unset", type[65] = "unset";
    // Six bytes are just enough for "false" with its NUL, and for "unset" as well.
    char name_custom[6] = "unset", model_custom[6] = "unset", type_custom[6] = "unset";
    shared_dil_get_crawler_result_to_struct(table, mac, name, name_custom, model, model_custom,
                                            type, type_custom);
    return {name, name_custom, model, model_custom, type, type_custom};
}

// Means that no record matched. A record that matched but has no values is a different answer:
// empty texts with "false" beside them.
const answer nothing_written{"unset", "unset", "unset", "unset", "unset", "unset"};

bool operator==(const answer &a, const answer &b) {
    return a.name == b.name && a.name_custom == b.name_custom && a.model == b.model &&
           a.model_custom == b.model_custom && a.type == b.type && a.type_custom == b.type_custom;
}

// Lets a failed comparison print the six texts instead of raw bytes.
std::ostream &operator<<(std::ostream &out, const answer &a) {
    return out << "{" << a.name << "/" << a.name_custom << ", " << a.model << "/" << a.model_custom
               << ", " << a.type << "/" << a.type_custom << "}";
}

// GoogleTest builds a new fixture for each test, so a table never carries over from one test to
// the next; within a test, repeated crawls fill the same table.
struct Crawler : testing::Test {
    image<dil_crawler_table> table = make_image<dil_crawler_table>();

    void crawl() { shared_dil_table_json_file_crawler(table.get()); }
};

TEST_F(Crawler, WithoutDeviceFilesTheTableIsEmptyAndQueriesWriteNothing) {
    // A stale count shows that the crawl resets it even when there is no folder to list.
    table->count = 7;
    crawl();  // no folder at all
    EXPECT_EQ(table->count, 0);
    // The name lacks "_DeviceIdList", so the file is not taken although its content would do.
    device_file("other.json", {{"DeviceMac", "02:00:00:00:00:01"}});
    crawl();
    EXPECT_EQ(table->count, 0);
    EXPECT_TRUE(fwtest::file_exists("/tmp/dal_list.log"));
    // The empty address matches any record, so getting nothing back proves that there is none.
    EXPECT_EQ(query(table.get(), ""), nothing_written);
}

TEST_F(Crawler, RecordsHoldTheMembersCutToTheirWidths) {
    const std::string long_name(100, 'N');
    // Written by hand because 42 and null must stand without quotes. The unknown member "Extra"
    // comes before the type to show that reading goes on after it.
    fwtest::write_file(folder + "a_DeviceIdList.json",
                       "{\"devicemac\": \"02:00:00:00:00:01\", \"DisplayNameCustom\": \"" +
                           long_name +
                           "\", \"DisplayNameDPI\": 42, \"DeviceModel\": null, \"Extra\": \"x\","
                           " \"DeviceTypeCorvane\": \"Phone\"}");
    crawl();
    ASSERT_EQ(table->count, 1);
    const dil_crawler_entry &entry = table->devices[0];
    EXPECT_STREQ(entry.file_path, "/tmp/dal/d2d/a_DeviceIdList.json");
    EXPECT_STREQ(entry.DeviceMac, "02:00:00:00:00:01");  // member names match in any case
    // Of the 100 characters the first 64 are kept.
    EXPECT_EQ(std::string(entry.DisplayNameCustom), std::string(64, 'N'));
    EXPECT_STREQ(entry.DisplayNameDPI, "");  // not a string
    EXPECT_STREQ(entry.DeviceModel, "");
    EXPECT_STREQ(entry.DeviceTypeCorvane, "Phone");
}

TEST_F(Crawler, InvalidJsonLeavesARecordThatOnlyTheEmptyMacMatches) {
    device_file("a_DeviceIdList.json",
                {{"DeviceMac", "02:00:00:00:00:01"}, {"DisplayNameDPI", "Phone"}});
    // Ends after a comma, without the closing brace. The address in front of the break is not kept
    // either, as the checks on the second record show.
    fwtest::write_file(folder + "b_DeviceIdList.json", "{\"DeviceMac\": \"02:00:00:00:00:02\", ");
    crawl();
    ASSERT_EQ(table->count, 2);
    EXPECT_STREQ(table->devices[1].file_path, "/tmp/dal/d2d/b_DeviceIdList.json");
    EXPECT_STREQ(table->devices[1].DeviceMac, "");
    EXPECT_EQ(query(table.get(), "02:00:00:00:00:02"), nothing_written);
    EXPECT_EQ(query(table.get(), "02:00:00:00:00:01").name, "Phone");
    // An empty address is the beginning of both records' addresses, so both match and the later,
    // empty one overwrites "Phone".
    EXPECT_EQ(query(table.get(), ""), (answer{"", "false", "", "false", "", "false"}));
}

TEST_F(Crawler, OfTwoFilesWithOneMacTheLaterInTheListingDecides) {
    // Written in the opposite order: the listing's sorted order counts, not creation.
    device_file("B_DeviceIdList.json",
                {{"DeviceMac", "02:00:00:00:00:01"}, {"DisplayNameDPI", "Second"}});
    // The model stands in this file alone, to show that the answer is not put together from both
    // records.
    device_file("A_DeviceIdList.json", {{"DeviceMac", "02:00:00:00:00:01"},
                                        {"DisplayNameDPI", "First"},
                                        {"DeviceModel", "Only in A"}});
    crawl();
    ASSERT_EQ(table->count, 2);
    // The later record overwrites every output, even with an empty value.
    EXPECT_EQ(query(table.get(), "02:00:00:00:00:01"),
              (answer{"Second", "false", "", "false", "", "false"}));
}

// The user's value is taken first and sets its flag to "true". For the name, the DPI value comes
// before the Corvane one, which is used when it is the only one. A record without values still
// answers, with empty texts and "false".
TEST_F(Crawler, TheUsersValuesComeFirstThenTheDetectedOnes) {
    struct case_ {
        const char *mac;
        members values;
        answer expected;
    };
    const std::vector<case_> cases = {
        {"02:00:00:00:00:01",
         {{"DisplayNameCustom", "Den"},
          {"DisplayNameDPI", "Phone"},
          {"DisplayModelCustom", "M1"},
          {"DeviceModel", "M2"},
          {"DeviceTypeCustom", "Tablet"},
          {"DeviceTypeCorvane", "Phone"}},
         {"Den", "true", "M1", "true", "Tablet", "true"}},
        {"02:00:00:00:00:02",
         {{"DisplayNameDPI", "Phone"},
          {"DisplayNameCorvane", "Galaxy"},
          {"DeviceModel", "M2"},
          {"DeviceTypeCorvane", "Phone"}},
         {"Phone", "false", "M2", "false", "Phone", "false"}},
        {"02:00:00:00:00:03",
         {{"DisplayNameCorvane", "Galaxy"}},
         {"Galaxy", "false", "", "false", "", "false"}},
        {"02:00:00:00:00:04", {}, {"", "false", "", "false", "", "false"}},
    };
    for (const case_ &c : cases) {
        members values = c.values;
        values.emplace_back("DeviceMac", c.mac);
        // The last two digits of the address name the file: "02:00:00:00:00:01" gives
        // "01_DeviceIdList.json".
        device_file(std::string(c.mac).substr(15) + "_DeviceIdList.json", values);
    }
    crawl();
    ASSERT_EQ(table->count, 4);
    for (const case_ &c : cases) {
        EXPECT_EQ(query(table.get(), c.mac), c.expected) << c.mac;
        char name[65] = "", model[65] = "", type[65] = "";
        // The flags may be left out by passing null; the three texts must come out the same.
        shared_dil_get_crawler_result_to_struct(table.get(), c.mac, name, nullptr, model, nullptr,
                                                type, nullptr);
        EXPECT_EQ(name, c.expected.name) << c.mac;
        EXPECT_EQ(model, c.expected.model) << c.mac;
        EXPECT_EQ(type, c.expected.type) << c.mac;
    }
}

TEST_F(Crawler, APrefixMacMatchesEveryAddressBeginningWithIt) {
    device_file("1_DeviceIdList.json",
                {{"DeviceMac", "02:00:00:00:00:01"}, {"DisplayNameDPI", "One"}});
    device_file("2_DeviceIdList.json",
                {{"DeviceMac", "02:00:00:00:00:02"}, {"DisplayNameDPI", "Two"}});
    device_file("3_DeviceIdList.json",
                {{"DeviceMac", "04:00:00:00:00:03"}, {"DisplayNameDPI", "Three"}});
    crawl();
    ASSERT_EQ(table->count, 3);
    // Matches the first two records, and the later one decides.
    EXPECT_EQ(query(table.get(), "02:00:00").name, "Two");
    EXPECT_EQ(query(table.get(), "04").name, "Three");
    EXPECT_EQ(query(table.get(), "06"), nothing_written);
    EXPECT_EQ(query(table.get(), "02:00:00:00:00:01:00"),
              nothing_written);  // longer than the address
}

TEST(CrawlerCapacity, FilesBeyondTheMaximumAreIgnoredAndNothingIsWrittenPastTheTable) {
    constexpr size_t guard = 4096;
    // The table is laid at the start of a larger block, so that a write past its end lands in the
    // guard bytes and can be seen.
    image<unsigned char> bytes(
        static_cast<unsigned char *>(std::calloc(1, sizeof(dil_crawler_table) + guard)));
    std::memset(bytes.get() + sizeof(dil_crawler_table), 0xA5, guard);
    auto *table = reinterpret_cast<dil_crawler_table *>(bytes.get());
    // 44 files more than the table holds, 300 in all, as the maximum is 256.
    for (int i = 0; i < DIL_CRAWLER_ENTRY_MAX + 44; ++i) {
        // Three digits with leading zeros make the sorted order equal to the numeric one;
        // otherwise "dev10" would come before "dev2" and other files would be the ones left out.
        char name[64], mac[18];
        std::snprintf(name, sizeof name, "dev%03d_DeviceIdList.json", i);
        // The last two bytes carry the number: 255 ends in 00:FF and 256, the first file without a
        // record, in 01:00.
        std::snprintf(mac, sizeof mac, "02:00:00:00:%02X:%02X", i >> 8, i & 0xFF);
        device_file(name, {{"DeviceMac", mac}, {"DisplayNameDPI", name}});
    }
    shared_dil_table_json_file_crawler(table);
    ASSERT_EQ(table->count, DIL_CRAWLER_ENTRY_MAX);
    EXPECT_STREQ(table->devices[DIL_CRAWLER_ENTRY_MAX - 1].DisplayNameDPI,
                 "dev255_DeviceIdList.json");
    for (size_t i = 0; i < guard; ++i)
        ASSERT_EQ(bytes.get()[sizeof(dil_crawler_table) + i], 0xA5) << i;
    EXPECT_EQ(query(table, "02:00:00:00:01:00"), nothing_written);  // file 256
}

TEST_F(Crawler, LongNamesAreTakenWholeOrNotAtAll) {
    // Read in short pieces, this name would end in a piece that names the second file.
    const std::string long_name = std::string(31, 'a') + "_DeviceIdList.json";
    // The folder has 13 characters and this name 248, so the path has 261, more than a record
    // holds, while the name is still short enough for the file system.
    const std::string too_long = std::string(230, 'z') + "_DeviceIdList.json";  // path over 255
    device_file(long_name, {{"DeviceMac", "02:00:00:00:00:01"}});
    device_file("_DeviceIdList.json", {{"DeviceMac", "02:00:00:00:00:02"}});
    device_file(too_long, {{"DeviceMac", "02:00:00:00:00:03"}});
    crawl();
    // A path that is too long gives no record at all, unlike a file that cannot be read or parsed,
    // which leaves an empty one.
    ASSERT_EQ(table->count, 2);
    // The underscore sorts before small letters, so the file written second comes first.
    EXPECT_EQ(std::string(table->devices[0].file_path), folder + "_DeviceIdList.json");
    EXPECT_STREQ(table->devices[0].DeviceMac, "02:00:00:00:00:02");
    EXPECT_EQ(std::string(table->devices[1].file_path), folder + long_name);
    EXPECT_STREQ(table->devices[1].DeviceMac, "02:00:00:00:00:01");
}

TEST_F(Crawler, OnlyPlainFilesOfBoundedSizeAreRead) {
    // Valid content with an address of its own: if the link were followed, that address would show
    // in the link's record.
    fwtest::write_file("/tmp/elsewhere.json", json_object({{"DeviceMac", "02:00:00:00:00:01"}}));
    fwtest::make_dirs(folder);
    ASSERT_EQ(symlink("/tmp/elsewhere.json", (folder + "link_DeviceIdList.json").c_str()), 0);
    ASSERT_EQ(mkfifo((folder + "fifo_DeviceIdList").c_str(), 0644), 0);  // would block a plain open
    std::string big = json_object({{"DeviceMac", "02:00:00:00:00:02"}});
    // Spaces after the closing brace keep the JSON valid, so the size alone decides: one byte over
    // the limit is not read, exactly the limit is.
    big.resize(DIL_CRAWLER_FILE_MAX + 1, ' ');
    fwtest::write_file(folder + "big_DeviceIdList.json", big);
    std::string fits = json_object({{"DeviceMac", "02:00:00:00:00:03"}});
    fits.resize(DIL_CRAWLER_FILE_MAX, ' ');
    fwtest::write_file(folder + "fits_DeviceIdList.json", fits);
    crawl();
    ASSERT_EQ(table->count, 4);
    std::vector<std::string> read;
    for (int i = 0; i < table->count; ++i)
        read.push_back(std::string(table->devices[i].file_path).substr(folder.size()) + "=" +
                       table->devices[i].DeviceMac);
    // All four names get a record, but an address appears only for the plain file that fits.
    EXPECT_EQ(read, (std::vector<std::string>{"big_DeviceIdList.json=", "fifo_DeviceIdList=",
                                              "fits_DeviceIdList.json=02:00:00:00:00:03",
                                              "link_DeviceIdList.json="}));
}

// A record's path holds 256 characters (its width less the NUL): a name that makes a path of
// exactly 256 is read, one character more is passed over whole.
TEST_F(Crawler, TheLongestNameThePathHoldsIsRead) {
    const std::string longest = std::string(225, 'n') + "_DeviceIdList.json";  // 13 + 243
    const std::string over = std::string(226, 'o') + "_DeviceIdList.json";
    device_file(longest, {{"DeviceMac", "02:00:00:00:00:01"}});
    device_file(over, {{"DeviceMac", "02:00:00:00:00:02"}});
    crawl();
    ASSERT_EQ(table->count, 1);
    EXPECT_EQ(std::string(table->devices[0].file_path), folder + longest);
    EXPECT_STREQ(table->devices[0].DeviceMac, "02:00:00:00:00:01");
}

TEST_F(Crawler, ListingLeftByAnotherUserIsMadeAfreshNotWrittenThrough) {
    device_file("a_DeviceIdList.json", {{"DeviceMac", "02:00:00:00:00:01"}});
    fwtest::root_only_file target("/etc/fwtest-settings");
    for (bool as_link : {true, false}) {
        // The first round ends with a regular listing in place, and neither symlink nor mkfifo
        // replaces an existing file.
        unlink("/tmp/dal_list.log");
        ASSERT_EQ(fwtest::as_nobody([&] {
                      return as_link ? symlink(target.path.c_str(), "/tmp/dal_list.log")
                                     : mkfifo("/tmp/dal_list.log", 0666);  // would hold the shell
                  }),
                  0);
        crawl();
        EXPECT_TRUE(target.untouched());
        // Leaving the other user's file alone is not enough: the crawl must still find its device
        // file.
        EXPECT_EQ(table->count, 1) << (as_link ? "link" : "FIFO");
        struct stat listing {};
        // Looks at the name itself; stat would follow a link and report on its target.
        ASSERT_EQ(lstat("/tmp/dal_list.log", &listing), 0);
        // Owner 0 shows that the listing is a new file and not the one made by the other user.
        EXPECT_TRUE(S_ISREG(listing.st_mode) && listing.st_uid == 0);
        // The listing holds bare file names, one to a line, without the folder.
        EXPECT_EQ(fwtest::read_file("/tmp/dal_list.log"), "a_DeviceIdList.json\n");
    }
}

}  // namespace
