// SPDX-License-Identifier: MIT
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fwshared.h"
#include "nvram/nvram.h"
#include "sandbox.h"

namespace {

// Device 01's block has no "total_diff_traffic" line: it runs on into device 02's.
const char *report =
    "device 02:00:00:00:00:99\n"
    "default_priority = 9\n"
    "total_diff_traffic = 9\n"
    "device AA:BB:CC:DD:EE:01\n"
    "app_name = Video@stream\n"
    "down_diff_byte = 100.5\n"
    "down_diff_pkt = 7\n"
    "up_diff_byte = 20\n"
    "up_diff_pkt = 3\n"
    "last_used_ts = 12.9\n"
    "APP_NAME = Mail\n"
    "down_diff_byte = 1\n"
    "up_diff_byte = 2\n"
    "up_diff_pkt = 4\n"
    "last_used_ts = 30\n"
    "default_priority = 2\n"
    "dev_type_id = 52\n"
    "dev_type_name = Smart TV\n"
    "trend_dev_name = Living room @ home\n"
    "trend_dev_type_id = 17\n"
    "app_count = 2\n"
    "total_diff_down_byte = 101.5\n"
    "device AA:BB:CC:DD:EE:02\n"
    "app_name = Late\n"
    "last_used_ts = 1\n"
    "dev_type_id = 51\n"
    "trend_dev_type_name = Television set with a very long type name\n"
    "total_diff_up_byte = 22\n"
    "total_diff_traffic = 123.5\n"
    "dev_type_id = 5\n";

// The caller releases every node of the list with the standard deallocator.
void free_list(IqosAppNode *head) {
    while (head) {
        // Taken before the free, because the node must not be read afterwards.
        IqosAppNode *next = head->next;
        std::free(head);
        head = next;
    }
}

// Tests on this fixture start with the report above and with debug lines on. Tests that need
// another file, or none, are plain TESTs and prepare their own state.
struct QosReport : testing::Test {
    void SetUp() override {
        fwtest::write_file("/tmp/iqos_detail", report);
        tolmNvramConfig_set("dil_debug", "1");
    }
};

TEST_F(QosReport, SummaryRunsOnUntilTheTrafficTotal) {
    IqosDetail detail;
    // With no byte left at zero, the checks below show what the call itself wrote.
    std::memset(&detail, 0x5a, sizeof detail);
    testing::internal::CaptureStdout();
    // The report spells this MAC in upper case, so the block is found whatever the case of the
    // letters.
    EXPECT_EQ(libDAL_dil_getIQoSDetailBymac(&detail, "aa:bb:cc:dd:ee:01"), 0);
    std::fflush(stdout);
    std::string log = testing::internal::GetCapturedStdout();
    // The 9 belongs to the block of another device, which precedes this one in the report and must
    // not leak into it.
    EXPECT_EQ(detail.default_priority, 2);
    EXPECT_EQ(detail.dev_type_id, 51);  // 52 was out of range; device 02's line followed
    // The value is all that follows the equals sign, so the blank after it stays in the text.
    EXPECT_STREQ(detail.dev_type_name, " Smart TV");
    // The text ends at the "@", and the blank before it is kept.
    EXPECT_STREQ(detail.trend_dev_name, " Living room ");
    EXPECT_EQ(detail.trend_dev_type_id, 17);
    // Cut to 31 characters, the leading blank included.
    EXPECT_STREQ(detail.trend_dev_type_name, " Television set with a very lon");
    EXPECT_EQ(detail.app_count, 2);
    EXPECT_EQ(detail.total_diff_down_byte, 101.5);
    // Device 01 has no such line. The 22 comes from device 02's block, which is read on into
    // because the traffic total has not come yet.
    EXPECT_EQ(detail.total_diff_up_byte, 22);
    // This total ends the summary, so the "dev_type_id = 5" behind it is not read and 51 stands.
    EXPECT_EQ(detail.total_diff_traffic, 123.5);
    // The pattern covers the whole log: one range message for 52, a rule of 46 equals signs, then
    // one line for each of the ten fields of the record.
    EXPECT_THAT(
        log,
        testing::MatchesRegex(
            "\\[libDAL_dil_getIQoSDetailBymac\\]\\[[0-9]+\\]device type\\[52\\] out of range!\n"
            "\\[print_iqos_config_detail\\]\\[[0-9]+\\]={46}\n"
            "(\\[print_iqos_config_detail\\]\\[[0-9]+\\][a-z_]+: [^\n]*\n){10}"));
    // Two blanks: one is printed after the colon, the other is part of the stored value.
    EXPECT_THAT(log, testing::HasSubstr("]dev_type_name:  Smart TV\n"));
    EXPECT_THAT(log, testing::HasSubstr("]total_diff_traffic: 123.500000\n"));
}

TEST_F(QosReport, TypeIdAtTheEndOfTheRangeIsKept) {
    IqosDetail detail{};
    // Reading starts at device 02's own line here, so nothing of device 01 shows: default_priority
    // has no line in this block and stays 0.
    EXPECT_EQ(libDAL_dil_getIQoSDetailBymac(&detail, "AA:BB:CC:DD:EE:02"), 0);
    EXPECT_EQ(detail.dev_type_id, 51);
    EXPECT_EQ(detail.default_priority, 0);
}

TEST_F(QosReport, AnAbsentDeviceReadsAllZero) {
    IqosDetail detail;
    std::memset(&detail, 0x5a, sizeof detail);
    // The return value is 0 although the device is not in the report. The record is cleared, so an
    // absent device looks like one whose values are all zero.
    EXPECT_EQ(libDAL_dil_getIQoSDetailBymac(&detail, "AA:BB:CC:DD:EE:77"), 0);
    IqosDetail zero{};
    EXPECT_EQ(std::memcmp(&detail, &zero, sizeof zero), 0);
}

TEST(QosReportMissing, RecordAndListStayAsTheyWere) {
    IqosDetail detail;
    std::memset(&detail, 0x5a, sizeof detail);
    IqosDetail before = detail;
    // Without a report file the call also returns 0 but does not touch the record, unlike the case
    // of an absent device. A caller who wants zeros in both cases has to clear the record first.
    EXPECT_EQ(libDAL_dil_getIQoSDetailBymac(&detail, "AA:BB:CC:DD:EE:01"), 0);
    EXPECT_EQ(std::memcmp(&detail, &before, sizeof detail), 0);
    IqosAppNode *head = nullptr;
    EXPECT_EQ(libDAL_dil_getIQoSAppListBymac(&head, "AA:BB:CC:DD:EE:01"), 0);
    EXPECT_EQ(head, nullptr);
}

TEST_F(QosReport, ApplicationsAreAppendedAndInheritWhatTheirGroupLeavesOut) {
    // Allocated with calloc because free_list passes every node to std::free, and because next
    // must be null for the new nodes to be attached there.
    auto *mine = static_cast<IqosAppNode *>(std::calloc(1, sizeof(IqosAppNode)));
    std::strcpy(mine->app_name, "Mine");
    IqosAppNode *head = mine;
    EXPECT_EQ(libDAL_dil_getIQoSAppListBymac(&head, "aa:bb:cc:dd:ee:01"), 0);
    // The caller's node stays at the head and the new ones follow it, so calling again with the
    // same list adds to it.
    ASSERT_EQ(head, mine);
    IqosAppNode *video = mine->next;
    ASSERT_NE(video, nullptr);
    // Names follow the same rules as in the summary: the leading blank stays and the text ends at
    // the "@".
    EXPECT_STREQ(video->app_name, " Video");
    EXPECT_EQ(video->down_diff_byte, 100.5);
    EXPECT_EQ(video->down_diff_pkt, 7);
    EXPECT_EQ(video->up_diff_byte, 20);
    EXPECT_EQ(video->up_diff_pkt, 3);
    // The report has 12.9: the fraction is dropped, not rounded.
    EXPECT_EQ(video->last_used_ts, 12);
    IqosAppNode *mail = video->next;
    ASSERT_NE(mail, nullptr);
    // This key is written APP_NAME in the report, so keys are matched in either case.
    EXPECT_STREQ(mail->app_name, " Mail");
    EXPECT_EQ(mail->down_diff_byte, 1);
    EXPECT_EQ(mail->down_diff_pkt, 7);  // no line of its own: the previous application's
    EXPECT_EQ(mail->last_used_ts, 30);
    // "app_count" ends the block: device 02's application is not read.
    EXPECT_EQ(mail->next, nullptr);
    free_list(head);
}

// Old type ids run from 0 to 51: both ends are kept, one beyond either end is 0 and logged.
TEST(QosReportTypeId, BothEndsOfTheRangeAreKept) {
    tolmNvramConfig_set("dil_debug", "1");
    struct {
        const char *stored;
        int id;
        // An id of 0 can be a stored 0 or a refused value; the log line is what tells the two
        // apart.
        bool logged;
    } cases[] = {{"-1", 0, true}, {"0", 0, false}, {"51", 51, false}, {"52", 0, true}};
    for (const auto &c : cases) {
        fwtest::write_file("/tmp/iqos_detail",
                           std::string("device AA:BB:CC:DD:EE:01\ndev_type_id = ") + c.stored +
                               "\ntotal_diff_traffic = 1\n");
        // Starts at zero, so for the refused ids this test shows that no bad value is stored, not
        // that an earlier one is cleared.
        IqosDetail detail{};
        testing::internal::CaptureStdout();
        EXPECT_EQ(libDAL_dil_getIQoSDetailBymac(&detail, "AA:BB:CC:DD:EE:01"), 0);
        std::string log = testing::internal::GetCapturedStdout();
        EXPECT_EQ(detail.dev_type_id, c.id) << c.stored;
        EXPECT_EQ(log.find("device type[" + std::string(c.stored) + "] out of range!\n") !=
                      std::string::npos,
                  c.logged)
            << c.stored;
    }
}

// Numbers beyond int's range are held at its ends; the ends themselves are kept.
TEST(QosReportNumbers, IntegersAreHeldAtTheEndsOfTheirRange) {
    // The limits are 2147483647 and -2147483648. One step beyond either, as with 2147483648, gives
    // the limit and does not wrap round to the other sign.
    struct {
        const char *stored;
        int value;
    } cases[] = {{"2147483647", INT_MAX},
                 {"2147483648", INT_MAX},
                 {"-2147483648", INT_MIN},
                 {"-2147483649", INT_MIN}};
    for (const auto &c : cases) {
        // Each number is used twice: as a whole number in default_priority for the summary, and
        // with ".5" added in last_used_ts for the application list, where dropping the fraction
        // must not upset the limits.
        fwtest::write_file(
            "/tmp/iqos_detail",
            std::string("device AA:BB:CC:DD:EE:01\n") + "app_name = A\nlast_used_ts = " + c.stored +
                ".5\napp_count = 1\ndefault_priority = " + c.stored + "\ntotal_diff_traffic = 1\n");
        IqosDetail detail{};
        EXPECT_EQ(libDAL_dil_getIQoSDetailBymac(&detail, "AA:BB:CC:DD:EE:01"), 0);
        EXPECT_EQ(detail.default_priority, c.value) << c.stored;
        IqosAppNode *head = nullptr;
        EXPECT_EQ(libDAL_dil_getIQoSAppListBymac(&head, "AA:BB:CC:DD:EE:01"), 0);
        ASSERT_NE(head, nullptr);
        EXPECT_EQ(head->last_used_ts, c.value) << c.stored << ".5";
        // The block has a single application, so one free releases the list.
        std::free(head);
    }
}

// 127 characters of a line are read: a line of 127 with its newline is read whole, and the rest
// of a longer one is skipped, never read as a line of its own (where a client's long name would
// start a block or set a key).
TEST(QosReportLines, TheRestOfALineLongerThanOneHundredTwentySevenCharactersIsSkipped) {
    // Each long line carries 127 characters before its bait. "dev_type_name = " is 16 characters
    // and 111 letters follow, so "default_priority = 7" starts at the 128th; "app_name = " and 116
    // letters do the same. The trend_dev_type_name line leaves just its newline over, and
    // app_count after it must still be read.
    fwtest::write_file("/tmp/iqos_detail",
                       std::string(127, '#') + "AA:BB:CC:DD:EE:01\n" +  // no block starts here
                           "default_priority = 9\n"
                           "total_diff_traffic = 9\n"
                           "device AA:BB:CC:DD:EE:01\n"
                           "trend_dev_name = " + std::string(109, 'n') + "\n" +  // 127 with it
                           "dev_type_name = " + std::string(111, 't') + "default_priority = 7\n" +
                           "app_name = " + std::string(116, 'a') + "last_used_ts = 5\n" +
                           "last_used_ts = 6\n"
                           "trend_dev_type_name = " + std::string(105, 'y') + "\n" +  // 128 with it
                           "app_count = 2\n"
                           "total_diff_traffic = 1\n");
    IqosDetail detail{};
    EXPECT_EQ(libDAL_dil_getIQoSDetailBymac(&detail, "AA:BB:CC:DD:EE:01"), 0);
    // Reading the rest of a long line as a line of its own would give 9 from the false block or 7
    // from the tail of dev_type_name.
    EXPECT_EQ(detail.default_priority, 0);
    // The texts are cut to 31 characters here as well: the blank and 30 letters.
    EXPECT_EQ(std::string(detail.trend_dev_name), " " + std::string(30, 'n'));
    EXPECT_EQ(std::string(detail.dev_type_name), " " + std::string(30, 't'));
    EXPECT_EQ(std::string(detail.trend_dev_type_name), " " + std::string(30, 'y'));
    EXPECT_EQ(detail.app_count, 2);
    EXPECT_EQ(detail.total_diff_traffic, 1);

    IqosAppNode *head = nullptr;
    EXPECT_EQ(libDAL_dil_getIQoSAppListBymac(&head, "AA:BB:CC:DD:EE:01"), 0);
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(std::string(head->app_name), " " + std::string(30, 'a'));
    // The 5 stands in the skipped tail of the app_name line; the 6 has a line of its own.
    EXPECT_EQ(head->last_used_ts, 6);
    EXPECT_EQ(head->next, nullptr);
    free_list(head);
}

}  // namespace
