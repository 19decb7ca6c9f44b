// SPDX-License-Identifier: MIT
// What another user leaves at the detection family's fixed paths (a link to a file of root's, a
// FIFO, a detection directory of their own) is never written through, and no call waits for it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "fwshared.h"
#include "images.h"
#include "other_user.h"
#include "sandbox.h"
#include "virtual_lan.h"

namespace {

using testing::HasSubstr;

constexpr const char *directory = "/tmp/device_detect";
constexpr const char *marker = "/tmp/device_detect/scanDone";
constexpr const char *candidates_listing = "/tmp/device_detect/lan_arping_candidates";
constexpr const char *arp_cache_listing = "/tmp/lan_arp_entries";

template <typename Case>
std::string case_name(const testing::TestParamInfo<Case> &case_info) {
    return case_info.param.what;
}

bool regular_file_of_root(const char *path) {
    struct stat info {};
    return lstat(path, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == 0;
}

// What another user plants at a path: a link to root's file, or a FIFO nobody reads.
struct planted {
    const char *what;
    std::function<int(const std::string &target, const char *path)> plant;
};

void PrintTo(const planted &p, std::ostream *out) { *out << p.what; }

const planted link_to_target{"Link", [](const std::string &target, const char *path) {
                                 return symlink(target.c_str(), path);
                             }};
const planted fifo{"Fifo",
                   [](const std::string &, const char *path) { return mkfifo(path, 0666); }};

class PlantedInTmp : public testing::TestWithParam<planted> {};

TEST_P(PlantedInTmp, ArpCacheListingIsMadeAfreshAndTheTargetStaysUntouched) {
    fwtest::virtual_lan lan("198.51.100.1/24", "02:00:5e:00:01:01");
    ASSERT_TRUE(lan.set_neighbour("198.51.100.11", "02:00:00:00:00:11"));
    fwtest::root_only_file target("/etc/fwtest-settings");
    ASSERT_EQ(fwtest::as_nobody([&] { return GetParam().plant(target.path, arp_cache_listing); }),
              0);

    // A FIFO would hold the listing command (and the scan) until someone read it.
    EXPECT_EQ(shared_br_device_detect_trigger_lan_arping_scan_according_to_arp_table("br0"), 0);
    EXPECT_TRUE(target.untouched());
    EXPECT_TRUE(regular_file_of_root(arp_cache_listing));
    EXPECT_EQ(fwtest::read_file(arp_cache_listing), "198.51.100.11\n");
}

INSTANTIATE_TEST_SUITE_P(FixedPaths, PlantedInTmp, testing::Values(link_to_target, fifo),
                         case_name<planted>);

TEST(FixedPaths, DetectionDirectoryOfAnotherUserIsRefusedByEveryCallThatWritesInIt) {
    fwtest::root_only_file marker_target("/etc/fwtest-settings"),
        listing_target("/etc/fwtest-other-settings");
    ASSERT_EQ(fwtest::as_nobody([&] {
                  return mkdir(directory, 0777) | chmod(directory, 0777) |
                         symlink(marker_target.path.c_str(), marker) |
                         symlink(listing_target.path.c_str(), candidates_listing);
              }),
              0);
    fwtest::clear_console();

    EXPECT_EQ(shared_br_device_detect_set_scan_result(3), -1);
    EXPECT_EQ(shared_br_device_detect_do_lan_scan(), -1);
    auto table = fwtest::make_image<br_arping_candidate_table>();
    EXPECT_EQ(
        shared_br_device_detect_create_arping_candidate_table(table.get(), "br0", "/tmp/no-leases"),
        -1);
    EXPECT_EQ(table->count, 0);

    EXPECT_TRUE(marker_target.untouched());
    EXPECT_TRUE(listing_target.untouched());
    std::string console = fwtest::console_text();
    for (const char *function :
         {"shared_br_device_detect_set_scan_result", "shared_br_device_detect_do_lan_scan",
          "shared_br_device_detect_create_arping_candidate_table"})
        EXPECT_THAT(console, testing::ContainsRegex(
                                 std::string("\\*\\*\\*\\*") + function +
                                 "\\([0-9]+\\): Directory /tmp/device_detect is not private \\(a "
                                 "link, another user's, or writable by others\\)!!\n"));
}

// What is at /tmp/device_detect, and whether the marker gets written there.
struct directory_case {
    const char *what;
    std::function<void()> make;
    int result;
};

void PrintTo(const directory_case &c, std::ostream *out) { *out << c.what; }

void root_directory(const char *path, mode_t mode) {
    mkdir(path, 0700);
    chmod(path, mode);
}

class DetectionDirectory : public testing::TestWithParam<directory_case> {};

TEST_P(DetectionDirectory, MarkerIsWrittenOnlyInAPrivateOne) {
    GetParam().make();
    fwtest::clear_console();
    EXPECT_EQ(shared_br_device_detect_set_scan_result(7), GetParam().result);
    bool refused = GetParam().result == -1;
    EXPECT_EQ(fwtest::console_text().find("is not private") != std::string::npos, refused)
        << fwtest::console_text();
    if (refused) {
        EXPECT_NE(fwtest::read_file(marker), "7");
    }
}

INSTANTIATE_TEST_SUITE_P(
    FixedPaths, DetectionDirectory,
    testing::Values(
        directory_case{"RootsWithTheDaemonsMode", [] { root_directory(directory, 0755); }, 0},
        directory_case{"RootsWithoutReadForOthers", [] { root_directory(directory, 0700); }, 0},
        directory_case{"Missing", [] {}, 0},
        directory_case{"GroupWritable", [] { root_directory(directory, 0775); }, -1},
        directory_case{"WorldWritableAndSticky", [] { root_directory(directory, 01777); }, -1},
        directory_case{"AnotherUsers",
                       [] {
                           root_directory(directory, 0755);
                           EXPECT_EQ(chown(directory, fwtest::nobody, fwtest::nobody), 0);
                       },
                       -1},
        directory_case{"LinkToAPrivateOne",
                       [] {
                           root_directory("/tmp/elsewhere", 0755);
                           EXPECT_EQ(symlink("/tmp/elsewhere", directory), 0);
                       },
                       -1},
        directory_case{"PlainFile", [] { fwtest::write_file(directory, ""); }, -1}),
    case_name<directory_case>);

class PlantedMarker : public testing::TestWithParam<planted> {};

// The directory is root's (only root could have left these), yet the marker is still a plain file
// or nothing: the call neither writes through a link nor waits for a FIFO's reader.
TEST_P(PlantedMarker, IsNeitherFollowedNorWaitedFor) {
    fwtest::make_dirs(directory);
    fwtest::root_only_file target("/etc/fwtest-settings");
    ASSERT_EQ(GetParam().plant(target.path, marker), 0);
    EXPECT_EQ(shared_br_device_detect_set_scan_result(4), 0);
    EXPECT_TRUE(target.untouched());
    EXPECT_EQ(shared_br_device_detect_do_lan_scan(), 0);  // removes it, whatever it is
    EXPECT_FALSE(fwtest::file_exists(marker));
    EXPECT_EQ(shared_br_device_detect_set_scan_result(4), 0);
    EXPECT_EQ(fwtest::read_file(marker), "4");
}

INSTANTIATE_TEST_SUITE_P(FixedPaths, PlantedMarker, testing::Values(link_to_target, fifo),
                         case_name<planted>);

}  // namespace
