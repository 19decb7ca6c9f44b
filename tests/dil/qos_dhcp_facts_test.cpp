// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fwshared.h"
#include "sandbox.h"

namespace {

// Holds one file per client, named by its MAC. The closing slash matters, because the file names
// are appended directly; with it the path is 24 characters long.
const std::string dir = "/tmp/dhcp_info_for_fing/";

struct facts_case {
    const char *name;
    const char *content;
    const char *vendor, *hostname, *params;
};

// The first line is not searched for keys. After it, a key counts when a blank or a tab follows,
// or when it stands alone, which empties its field: "hostname den" and then "hostname" gives "".
// "vendor=x" sets nothing.
const facts_case cases[] = {
    {"first line only", "vendor skipped\n", "", "", ""},
    {"all three", "header\nvendor MSFT 5.0\nhostname den-pc\nparams 1,3,6,15\n", "MSFT 5.0",
     "den-pc", "1,3,6,15"},
    {"key twice, later wins", "header\nhostname first\nparams 1,3\nhostname second\n", "", "second",
     "1,3"},
    {"blank line", "header\nhostname den\n\nparams 1\n", "", "den", "1"},
    {"key alone empties", "header\nhostname den\nhostname\n", "", "", ""},
    {"key alone at the end of the file", "header\nvendor v\nvendor", "", "", ""},
    {"other keys and separators", "header\nvendor=x\nos linux\nvendor\tTab Vendor\n", "Tab Vendor",
     "", ""},
};

TEST(DhcpFacts, LinesAfterTheFirstSetTheirKeysField) {
    for (const facts_case &c : cases) {
        SCOPED_TRACE(c.name);
        fwtest::write_file(dir + "AA:BB:CC:DD:EE:01", c.content);
        DhcpFingInfo info;
        // The fill makes leftovers visible: a key that the file does not have must come back as an
        // empty text.
        std::memset(&info, 'x', sizeof info);
        ASSERT_EQ(libDAL_dil_getDhcpInfoByMac("AA:BB:CC:DD:EE:01", &info), 0);
        EXPECT_STREQ(info.vendor, c.vendor);
        EXPECT_STREQ(info.hostname, c.hostname);
        EXPECT_STREQ(info.params, c.params);
    }
    fwtest::write_file(dir + "AA:BB:CC:DD:EE:01", "header\nparams " + std::string(70, 'p') + "\n");
    DhcpFingInfo info{};
    ASSERT_EQ(libDAL_dil_getDhcpInfoByMac("AA:BB:CC:DD:EE:01", &info), 0);
    // Of 70 characters 63 are kept, and the cut text is still terminated.
    EXPECT_EQ(std::string(info.params), std::string(63, 'p'));
}

TEST(DhcpFacts, MissingRefusedAndTooLongNamesGiveMinusOneAndEmptyFields) {
    std::string long_name(39, 'a');  // "/tmp/dhcp_info_for_fing/" and 39 characters: 63
    fwtest::write_file(dir + long_name, "header\nhostname long\n");
    // This file exists outside the directory, so the "../" name below would reach it. The -1 there
    // must come from refusing the name and not from a missing file.
    fwtest::write_file("/tmp/dhcp_info_for_fing_other", "header\nhostname elsewhere\n");
    DhcpFingInfo info{};
    EXPECT_EQ(libDAL_dil_getDhcpInfoByMac(long_name.c_str(), &info), 0);
    EXPECT_STREQ(info.hostname, "long");

    // 40 characters would be cut to the 39-character name above.
    for (std::string refused : {long_name + "b", std::string("../dhcp_info_for_fing_other"),
                                std::string("AA:BB:CC:DD:EE:09")}) {
        SCOPED_TRACE(refused);
        // Filled again for each name, since otherwise the zeros left by one refused call would
        // satisfy the check on the next.
        std::memset(&info, 'x', sizeof info);
        testing::internal::CaptureStdout();
        EXPECT_EQ(libDAL_dil_getDhcpInfoByMac(refused.c_str(), &info), -1);
        std::fflush(stdout);
        std::string out = testing::internal::GetCapturedStdout();
        DhcpFingInfo zero{};
        EXPECT_EQ(std::memcmp(&info, &zero, sizeof zero), 0);
        // Only a file that is allowed and missing is reported.
        EXPECT_EQ(out, refused == "AA:BB:CC:DD:EE:09" ? "File open fail!\n" : "");
    }
}

// 99 characters of a line are read: a line of 99 with its newline is read whole, and the rest
// of a longer one is skipped, so a client's long vendor class cannot set another key.
TEST(DhcpFacts, TheRestOfALineLongerThanNinetyNineCharactersIsSkipped) {
    const std::string v63(63, 'v');
    // "vendor " has 7 characters: with 91 more the newline is the 99th, with 92 it is the 100th.
    // In both cases the next line must still set hostname. The last two cases put a key where a
    // reader that treats the rest as a new line would find it.
    struct {
        const char *name;
        std::string content;
        std::string vendor, hostname;
    } long_lines[] = {
        {"98 characters and the newline", "header\nvendor " + std::string(91, 'v') + "\nhostname h\n",
         v63, "h"},
        {"99 characters and the newline",
         "header\nvendor " + std::string(92, 'v') + "\nhostname h\n", v63, "h"},
        {"a key from the 100th character on",
         "header\nvendor " + std::string(92, 'v') + "hostname h\n", v63, ""},
        {"a key in the rest of the first line", std::string(99, '#') + "vendor v\n", "", ""},
    };
    for (const auto &c : long_lines) {
        SCOPED_TRACE(c.name);
        fwtest::write_file(dir + "AA:BB:CC:DD:EE:01", c.content);
        DhcpFingInfo info{};
        ASSERT_EQ(libDAL_dil_getDhcpInfoByMac("AA:BB:CC:DD:EE:01", &info), 0);
        // The field keeps 63 characters, so the 91 or 92 in the file all come out as v63.
        EXPECT_EQ(info.vendor, c.vendor);
        EXPECT_EQ(info.hostname, c.hostname);
    }
}

}  // namespace
