// SPDX-License-Identifier: MIT
// What another user leaves at the detection family's fixed paths (a link to a file of root's, a
// FIFO, a detection directory of their own) is never written through, and no call waits for it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <limits>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "fwshared.h"
#include "images.h"
#include "nvram/nvram.h"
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
    fwlan::virtual_lan lan("198.51.100.1/24", "02:00:5e:00:01:01");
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

// An empty directory would keep the listing from being made: the scan would go quiet.
const planted empty_directory{
    "EmptyDirectory", [](const std::string &, const char *path) { return mkdir(path, 0777); }};

INSTANTIATE_TEST_SUITE_P(FixedPaths, PlantedInTmp,
                         testing::Values(link_to_target, fifo, empty_directory),
                         case_name<planted>);

// A directory of another user's that holds something cannot be removed: the scan goes on as for
// an empty listing, and the debug line says what is in the way.
TEST(FixedPaths, DirectoryThatCannotBeRemovedIsToldOnTheDebugLine) {
    fwlan::virtual_lan lan("198.51.100.1/24", "02:00:5e:00:01:01");
    ASSERT_TRUE(lan.set_neighbour("198.51.100.11", "02:00:00:00:00:11"));
    ASSERT_EQ(fwtest::as_nobody([] {
                  return mkdir(arp_cache_listing, 0755) |
                         fwtest::shell("touch /tmp/lan_arp_entries/kept");
              }),
              0);
    ASSERT_EQ(tolmNvramConfig_set("fwshared_debug", "1"), 0);
    fwtest::clear_console();
    EXPECT_EQ(shared_br_device_detect_trigger_lan_arping_scan_according_to_arp_table("br0"), 0);
    EXPECT_THAT(fwtest::console_text(),
                HasSubstr("fresh_listing: /tmp/lan_arp_entries: a directory of uid 65534"));
}

// Whatever the caller's umask, the listings are made 0644: no other user can add a line.
TEST(FixedPaths, ListingsAreMadeWithTheirOwnModeWhateverTheUmask) {
    fwlan::virtual_lan lan("198.51.100.1/24", "02:00:5e:00:01:01");
    ASSERT_TRUE(lan.set_neighbour("198.51.100.11", "02:00:00:00:00:11"));
    fwtest::make_dirs(directory);
    fwtest::make_dirs("/tmp/dal/d2d");
    const mode_t old_mask = umask(0);
    EXPECT_EQ(shared_br_device_detect_trigger_lan_arping_scan_according_to_arp_table("br0"), 0);
    auto candidates = fwtest::make_image<br_arping_candidate_table>();
    shared_br_device_detect_create_arping_candidate_table(candidates.get(), "br0", "/tmp/none");
    auto crawled = fwtest::make_image<dil_crawler_table>();
    shared_dil_table_json_file_crawler(crawled.get());
    umask(old_mask);
    for (const char *listing : {arp_cache_listing, candidates_listing, "/tmp/dal_list.log"}) {
        SCOPED_TRACE(listing);
        struct stat info {};
        ASSERT_EQ(lstat(listing, &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0644u);
        EXPECT_EQ(fwtest::as_nobody([listing] {
                      return open(listing, O_WRONLY | O_APPEND) < 0 && errno == EACCES ? 0 : 1;
                  }),
                  0);
    }
}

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


// ---- files the library reads at fixed or configured paths

constexpr const char *lease_file = "/tmp/udhcpd.leases";  // the detector's default
constexpr const char *client_mac = "02:00:00:00:00:0a";

// Whether `call`, run in a child, ends within `seconds` (it is killed otherwise).
bool ends_within(const std::function<void()> &call, int seconds) {
    pid_t child = fwtest::spawn([&] {
        call();
        return 0;
    });
    timespec start{}, now{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (now = start; now.tv_sec - start.tv_sec < seconds; clock_gettime(CLOCK_MONOTONIC, &now)) {
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child) return WIFEXITED(status);
        usleep(10000);
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    return false;
}

struct read_path_case {
    const char *what;
    std::function<int()> plant;  // as the other user
    std::function<void()> call;  // as root
};

void PrintTo(const read_path_case &c, std::ostream *out) { *out << c.what; }

void read_leases() {
    auto table = fwtest::make_image<br_arping_candidate_table>();
    shared_br_device_detect_get_dhcp_lease(table.get(), lease_file);
}
void build_candidates() {
    auto table = fwtest::make_image<br_arping_candidate_table>();
    shared_br_device_detect_create_arping_candidate_table(table.get(), "br0", lease_file);
}
void read_qos_detail() {
    IqosDetail detail{};
    libDAL_dil_getIQoSDetailBymac(&detail, client_mac);
}
void read_qos_applications() {
    IqosAppNode *head = nullptr;
    libDAL_dil_getIQoSAppListBymac(&head, client_mac);
}
void read_dhcp_facts() {
    DhcpFingInfo info{};
    libDAL_dil_getDhcpInfoByMac(client_mac, &info);
}

int fifo_at(const char *path) { return mkfifo(path, 0666); }
int fact_fifo() {
    return mkdir("/tmp/dhcp_info_for_fing", 0777) |
           fifo_at((std::string("/tmp/dhcp_info_for_fing/") + client_mac).c_str());
}
// A lease file of 16 GiB (as much as off_t holds on a 32-bit build) that holds nothing (a sparse
// file): every record the same empty one.
int endless_leases() {
    const auto size = static_cast<off_t>(
        std::min<long long>(std::numeric_limits<off_t>::max(), 16LL << 30));
    int fd = open(lease_file, O_WRONLY | O_CREAT | O_EXCL, 0644);
    return fd >= 0 && ftruncate(fd, size) == 0 && close(fd) == 0 ? 0 : 1;
}

const read_path_case read_path_cases[] = {
    {"LeaseFifo", [] { return fifo_at(lease_file); }, read_leases},
    {"LeaseFifoForTheCandidates", [] { return fifo_at(lease_file); }, build_candidates},
    {"LeaseLinkToDevZero", [] { return symlink("/dev/zero", lease_file); }, read_leases},
    {"EndlessLeaseFile", endless_leases, read_leases},
    {"QosReportFifo", [] { return fifo_at("/tmp/iqos_detail"); }, read_qos_detail},
    {"QosReportFifoForTheApplications", [] { return fifo_at("/tmp/iqos_detail"); },
     read_qos_applications},
    {"DhcpFactsFifo", fact_fifo, read_dhcp_facts},
};

class PlantedAtReadPath : public testing::TestWithParam<read_path_case> {};

// A FIFO nobody writes, a device that never ends, a file without end: the call ends at once.
TEST_P(PlantedAtReadPath, TheCallNeitherWaitsNorReadsWithoutEnd) {
    fwtest::make_dirs(directory);
    ASSERT_EQ(fwtest::as_nobody(GetParam().plant), 0);
    EXPECT_TRUE(ends_within(GetParam().call, 3));
}

INSTANTIATE_TEST_SUITE_P(FixedPaths, PlantedAtReadPath, testing::ValuesIn(read_path_cases),
                         case_name<read_path_case>);

}  // namespace

namespace {

// Another user's link at a read path is not followed (root would read, and show, what it points
// at); root's own link is.
TEST(FixedPaths, ReadPathsFollowOnlyTrustedLinks) {
    const std::string report =
        std::string("device ") + client_mac + "\ndefault_priority = 7\ndev_type_id = 42\n";
    fwtest::write_file("/tmp/root_only", report);
    ASSERT_EQ(chmod("/tmp/root_only", 0600), 0);

    ASSERT_EQ(fwtest::as_nobody([] { return symlink("/tmp/root_only", "/tmp/iqos_detail"); }), 0);
    IqosDetail detail{};
    libDAL_dil_getIQoSDetailBymac(&detail, client_mac);
    EXPECT_EQ(detail.dev_type_id, 0) << "another user's link was followed";

    ASSERT_EQ(unlink("/tmp/iqos_detail"), 0);
    ASSERT_EQ(symlink("/tmp/root_only", "/tmp/iqos_detail"), 0);
    detail = {};
    libDAL_dil_getIQoSDetailBymac(&detail, client_mac);
    EXPECT_EQ(detail.dev_type_id, 42) << "root's own link is followed";
}

}  // namespace
