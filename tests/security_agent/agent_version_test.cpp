// SPDX-License-Identifier: MIT
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

#include "agent_fixture.h"
#include "fwshared.h"
#include "nvram/nvram.h"
#include "nvram_store.h"
#include "sandbox.h"

namespace {

using namespace agent_test;

// Checks how the agent's version is read from a release file, compared between the firmware copy
// and the installed copy, and published as bd_version in nvram. Each test writes one or both
// release files, calls the library function under test and then checks its return value, its exact
// console text or the stored value. Parameterized tests cover version order and line parsing, and
// the remaining tests cover missing files, the length limit of the nvram command, the symlink
// check, unpacking the archive and a restart of the store. Console output is captured around the
// calls, and each capture has to be ended before the next one starts.
constexpr const char *installed_release = "/tmp/media/nand/bitdefender/bitdefender-release";
constexpr const char *firmware_release = "/opt/bit/bd_version";

// Call this once per test, before writing release files: symlink fails if the link is already
// there. The link makes the nand directory reachable as /opt/bitdefender too. A failed ASSERT here
// returns only from this helper, so the calling test still runs on.
void layout() {
    fwtest::make_dirs("/tmp/media/nand/bitdefender");
    fwtest::make_dirs("/opt/bit");
    ASSERT_EQ(symlink("/tmp/media/nand/bitdefender", "/opt/bitdefender"), 0);
}

// newer is the expected return value: 1 only when the firmware version is strictly greater, 0 when
// it is older or equal.
struct Comparison {
    const char *firmware, *installed;
    int newer;
};

// googletest finds this overload through the type's namespace and uses it to name the parameter in
// failure messages, instead of dumping the struct's bytes.
void PrintTo(const Comparison &c, std::ostream *out) {
    *out << c.firmware << " vs " << c.installed;
}

class NewerInFirmware : public testing::TestWithParam<Comparison> {};

TEST_P(NewerInFirmware, FieldsCompareAsNumbersAndTheFirstDifferenceDecides) {
    layout();
    write_release(firmware_release, std::string("VERSION=") + GetParam().firmware + "\n");
    write_release(installed_release, std::string("VERSION=") + GetParam().installed + "\n");
    testing::internal::CaptureStdout();
    EXPECT_EQ(bd_newer_in_firmware(), GetParam().newer);
    std::string out = testing::internal::GetCapturedStdout();
    // Only a substring is matched, because the versions that were read are printed before the
    // verdict.
    EXPECT_THAT(out,
                testing::HasSubstr(
                    GetParam().newer
                        ? "The BD agent on firmware is newer than that on nand, willunzip the tar "
                          "file to flash\n"
                        : "The BD agent on firmware is not newer than that on nand, no need to "
                          "unzip the tar file on flash\n"));
}

// 1.2.10 against 1.2.9 fails if fields are compared as text, where "10" sorts before "9", and its
// build numbers 0 and 99 show that a later field cannot overturn an earlier one. The pair 2.1.0-7
// differs only in its tag, which must count as equal. The last pair needs signed fields: -1 is
// below 0.
INSTANTIATE_TEST_SUITE_P(Versions, NewerInFirmware,
                         testing::Values(Comparison{"1.2.10-0~a", "1.2.9-99~a", 1},
                                         Comparison{"1.2.9-99~a", "1.2.10-0~a", 0},
                                         Comparison{"2.1.0-7~release", "2.1.0-7~debug", 0},
                                         Comparison{"3.0.0-0~x", "2.9.9-9~x", 1},
                                         Comparison{"2.0.0-5~x", "2.1.0-0~x", 0},
                                         Comparison{"1.2.3-5~x", "1.2.3-4~x", 1},
                                         Comparison{"-1.0.0-0~x", "0.0.0-0~x", 0}));

// Each VERSION line is echoed with its own newline and followed by another, hence the empty lines
// in the expected text. The parsed form drops the tag.
TEST(Versions, TheComparisonPrintsBothVersions) {
    layout();
    write_release(firmware_release, "VERSION=1.2.10-0~a\n");
    write_release(installed_release, "VERSION=1.2.9-99~b\n");
    testing::internal::CaptureStdout();
    bd_newer_in_firmware();
    EXPECT_EQ(
        testing::internal::GetCapturedStdout(),
        "BD agent version in firmware VERSION=1.2.10-0~a\n\n"
        "BD agent version on flash VERSION=1.2.9-99~b\n\n"
        "BD version in firmware 1.2.10-0\n"
        "BD version on nand flash 1.2.9-99\n"
        "The BD agent on firmware is newer than that on nand, willunzip the tar file to flash\n");
}

// content is a bare pointer, so a case built from a std::string needs one that outlives the tests,
// which is why those strings are at namespace scope. version is compared only when result is 5, so
// failing cases leave it empty.
struct Parse {
    const char *what, *content;
    int result;
    bd_agent_version version;
};

void PrintTo(const Parse &p, std::ostream *out) { *out << p.what; }

// A prefix that only a 62-character piece of a longer line begins with.
const std::string long_line = std::string(62, 'x') + "VERSION=1.2.3-4~x\n";

class ReadVersion : public testing::TestWithParam<Parse> {};

TEST_P(ReadVersion, OnlyACompleteVersionLineInRangeReads) {
    layout();
    fwtest::write_file(installed_release, GetParam().content);
    // No case expects -9, so a field that the parser leaves unwritten shows up as a mismatch.
    bd_agent_version version{-9, -9, -9, -9};
    testing::internal::CaptureStdout();
    // With 1 as second argument the function reads the installed file, the only one written here.
    // A full read gives 5, matching four numbers and a tag.
    EXPECT_EQ(get_bd_version(&version, 1), GetParam().result);
    testing::internal::GetCapturedStdout();
    if (GetParam().result == 5) {
        EXPECT_EQ(version.major, GetParam().version.major);
        EXPECT_EQ(version.minor, GetParam().version.minor);
        EXPECT_EQ(version.patch, GetParam().version.patch);
        EXPECT_EQ(version.build, GetParam().version.build);
    }
}

// The first VERSION line wins, so AfterOtherLines yields 1.2.3-4 and not 9.9.9-9. The Overflow
// value is 2^32 + 1, which would pass as 1 if it were wrapped to 32 bits instead of refused.
INSTANTIATE_TEST_SUITE_P(
    Versions, ReadVersion,
    testing::Values(Parse{"Plain", "VERSION=7.81.12-999~x\n", 5, {7, 81, 12, 999}},
                    Parse{"AfterOtherLines",
                          "NAME=bd\nID=1\nVERSION=1.2.3-4~rel\nVERSION=9.9.9-9~x\n",
                          5,
                          {1, 2, 3, 4}},
                    Parse{"NoNewline", "VERSION=1.2.3-4~x", 5, {1, 2, 3, 4}},
                    Parse{"Int32Limits",
                          "VERSION=2147483647.-2147483648.0-0~x\n",
                          5,
                          {2147483647, INT32_MIN, 0, 0}},
                    Parse{"NoTag", "VERSION=1.2.3-4\n", -1, {}},
                    Parse{"EmptyTag", "VERSION=1.2.3-4~\n", -1, {}},
                    Parse{"MissingField", "VERSION=1.2-4~x\n", -1, {}},
                    Parse{"Overflow", "VERSION=4294967297.0.0-0~x\n", -1, {}},
                    Parse{"NoVersionLine", "NAME=bd\n", -1, {}}, Parse{"EmptyFile", "", -1, {}},
                    Parse{"PrefixInsideALongLine", long_line.c_str(), -1, {}}),
    [](const testing::TestParamInfo<Parse> &case_info) {
        // The name becomes part of the test's name, so it must be unique within the instantiation
        // and use only letters, digits and underscores.
        return std::string(case_info.param.what);
    });

// The firmware file is read first and its failure ends the comparison, so the first call says
// nothing about nand although that file is missing too.
TEST(Versions, MissingFilesAreReportedAndAnswerNotNewer) {
    layout();
    testing::internal::CaptureStdout();
    EXPECT_EQ(bd_newer_in_firmware(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Failed to open BD agent file in firmware\nFailed to get bd version from firmware\n");
    write_release(firmware_release, "VERSION=1.0.0-0~x\n");
    testing::internal::CaptureStdout();
    EXPECT_EQ(bd_newer_in_firmware(), 0);
    EXPECT_EQ(
        testing::internal::GetCapturedStdout(),
        "BD agent version in firmware VERSION=1.0.0-0~x\n\n"
        "Failed to open BD agent file on nand flash\nFailed to get bd version from nand flash\n");
}

// The build number 999 is parsed but is not part of the published value.
TEST(Versions, PublishesMajorMinorPatchThroughTheNvramTool) {
    layout();
    write_release(installed_release, "VERSION=7.81.12-999~x\n");
    testing::internal::CaptureStdout();
    set_bd_version();
    EXPECT_THAT(testing::internal::GetCapturedStdout(),
                testing::EndsWith("set bd_version to 7.81.12\n"));
    EXPECT_STREQ(tolmNvramConfig_get("bd_version"), "7.81.12");
}

// The prefix "nvram set bd_version=" has 21 characters and this version 23, so the command would
// need 44.
TEST(Versions, AVersionTooLongForTheCommandIsNotCutButReported) {
    layout();
    // A known earlier value makes it visible that a refused or failed update leaves the store
    // alone.
    tolmNvramConfig_set("bd_version", "1.0.0");
    write_release(installed_release, "VERSION=1000000.1000000.1000000-0~x\n");
    testing::internal::CaptureStdout();
    set_bd_version();
    EXPECT_THAT(
        testing::internal::GetCapturedStdout(),
        testing::EndsWith(
            "set bd_version to 1000000.1000000.1000000\n"
            "bd_version 1000000.1000000.1000000 is too long for the nvram command, not set\n"));
    EXPECT_STREQ(tolmNvramConfig_get("bd_version"), "1.0.0");

    ASSERT_EQ(unlink(installed_release), 0);
    testing::internal::CaptureStdout();
    set_bd_version();
    EXPECT_EQ(
        testing::internal::GetCapturedStdout(),
        "Failed to open BD agent file on nand flash\nFailed to get bd version from nand flash\n");
    EXPECT_STREQ(tolmNvramConfig_get("bd_version"), "1.0.0");
}

TEST(Versions, SymlinkCheckLooksAtThePathItself) {
    layout();
    testing::internal::CaptureStdout();
    EXPECT_EQ(is_symlink("/opt/bitdefender"), 1);
    EXPECT_EQ(is_symlink("/tmp/media/nand/bitdefender"), 0);
    EXPECT_EQ(is_symlink("/opt/no-such-thing"), 0);
    EXPECT_EQ(is_symlink(nullptr), 0);
    // The mode is printed in decimal with type and permission bits together, for example 0120777
    // as 41471, while the "is link" figure holds the type bits alone: 40960 for a link, 16384 for
    // a directory.
    char link_mode[16], dir_mode[16];
    snprintf(link_mode, sizeof link_mode, "%d", S_IFLNK | 0777);
    snprintf(dir_mode, sizeof dir_mode, "%d", S_IFDIR | 0755);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              std::string(">>>>> p_statbuf.st_mode=") + link_mode +
                  "\n>>>>> p_statbuf.st_mode is link=40960\n"
                  "/opt/bitdefender is a symbolic link\n"
                  ">>>>> p_statbuf.st_mode=" +
                  dir_mode +
                  "\n>>>>> p_statbuf.st_mode is link=16384\n"
                  "/tmp/media/nand/bitdefender is not a symbolic link\n"
                  "symlink check error.\nsymlink check error.\n");
}

TEST(Versions, UntarUnpacksTheArchiveOrPassesTarsFailureThrough) {
    firmware_copy("7.81.12-999~x");
    EXPECT_EQ(bd_untar_check(), 0);
    EXPECT_TRUE(fwtest::file_exists("/opt/bitdefender/bin/bd"));
    EXPECT_THAT(fwtest::read_file("/opt/bitdefender/bitdefender-release"),
                testing::HasSubstr("VERSION=7.81.12-999~x\n"));
    // Without the archive the status must be a failure, yet differ from -1, so that tar's own exit
    // status can be told from a plain error.
    ASSERT_EQ(unlink("/opt/bit/bitdefender.tar"), 0);
    int status = bd_untar_check();
    EXPECT_NE(status, 0);
    EXPECT_NE(status, -1);
}

// "nvram set bd_version=" and the three numbers go into a 32-byte buffer: a command of 31
// characters fits, one of 32 would be cut and store another version.
TEST(Versions, TheNvramCommandMayFillItsBufferButNeverOverflowsIt) {
    layout();
    // stored is the value expected afterwards. "1.0.0" doubles as the mark of a refused update, so
    // no case may use it as its version.
    struct {
        const char *version, *stored;
    } cases[] = {
        {"100.200.30", "100.200.30"},  // "nvram set bd_version=100.200.30": 31 characters
        {"100.200.300", "1.0.0"},      // 32: not stored as 100.200.30
        {"1.22.333", "1.22.333"},
    };
    for (const auto &c : cases) {
        // Reset in every round, since otherwise the second case would start with the first one's
        // 100.200.30, the very value a cut command would store.
        tolmNvramConfig_set("bd_version", "1.0.0");
        write_release(installed_release, std::string("VERSION=") + c.version + "-0~x\n");
        testing::internal::CaptureStdout();
        set_bd_version();
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_STREQ(tolmNvramConfig_get("bd_version"), c.stored) << c.version;
        // The message must appear exactly when the old value stays.
        EXPECT_EQ(out.find("too long") != std::string::npos, std::string(c.stored) == "1.0.0")
            << out;
    }
}

// The version line is read in pieces of 62 characters: a line of 62 is read whole, one of 63
// loses its last character (here the tag, so it is no version).
const std::string line_of_62 = "VERSION=1.2.3-" + std::string(45, '0') + "4~x\n";
// 14 characters of prefix, 46 zeros and "4~x" make 63. The cut leaves "4~" at the end, the same as
// the EmptyTag case. The zeros only pad the build number, which still reads as 4.
const std::string line_of_63 = "VERSION=1.2.3-" + std::string(46, '0') + "4~x\n";

// Runs the same test body again on the length cases; the prefix has to differ from the Versions
// instantiation above.
INSTANTIATE_TEST_SUITE_P(
    LineLength, ReadVersion,
    testing::Values(Parse{"SixtyTwoCharacters", line_of_62.c_str(), 5, {1, 2, 3, 4}},
                    Parse{"SixtyThreeCharacters", line_of_63.c_str(), -1, {}}),
    [](const testing::TestParamInfo<Parse> &case_info) {
        return std::string(case_info.param.what);
    });

// The version is published for the running system, not committed: a restart of the store gives
// back what was committed before, and the next start of the agent publishes it again.
TEST(Versions, ThePublishedVersionIsNotCommitted) {
    layout();
    tolmNvramConfig_set("bd_version", "1.0.0");
    tolmNvramConfig_save();
    write_release(installed_release, "VERSION=7.81.12-999~x\n");
    testing::internal::CaptureStdout();
    set_bd_version();
    testing::internal::GetCapturedStdout();
    // Shows that the new value did reach the running store, so the 1.0.0 found after the restart
    // comes from the earlier save and not from a failed update.
    EXPECT_EQ(fwtest::shell_output("nvram get bd_version"), "7.81.12\n");
    ASSERT_TRUE(fwtest::restart_nvram_store());
    EXPECT_STREQ(tolmNvramConfig_get("bd_version"), "1.0.0");
}

}  // namespace
