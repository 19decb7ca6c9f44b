#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <ctime>
#include <string>
#include <unistd.h>

#include "fwshared.h"
#include "images.h"
#include "sandbox.h"

// This program's usleep is the one the library's pauses call: it counts the pauses of a wait and
// can create the marker from another process during a chosen pause, so the wait's counting is
// checked exactly, without racing a timer. Each pause still really sleeps.
namespace {
struct {
    bool counting = false;
    int pauses = 0;
    int create_marker_during = 0;  // 0: never
} pause_log;

constexpr useconds_t scan_pause_us = 100000;
}  // namespace

extern "C" int usleep(useconds_t microseconds) {
    if (pause_log.counting && microseconds == scan_pause_us &&
        ++pause_log.pauses == pause_log.create_marker_during) {
        pid_t scanner = fwtest::spawn([] { return shared_br_device_detect_set_scan_result(5); });
        fwtest::wait_for(scanner);
    }
    timespec rest{static_cast<time_t>(microseconds / 1000000),
                  static_cast<long>(microseconds % 1000000) * 1000};
    while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {
    }
    return 0;
}

namespace {

constexpr const char *marker = "/tmp/device_detect/scanDone";

struct ScanMarker : testing::Test {
    void SetUp() override { fwtest::make_dirs("/tmp/device_detect"); }

    // The wait's result, with its pauses counted in pauses().
    int counted_wait(int seconds, int create_marker_during = 0) {
        pause_log.pauses = 0;
        pause_log.create_marker_during = create_marker_during;
        pause_log.counting = true;
        int result = shared_br_device_detect_wait_until_scan_done(seconds);
        pause_log.counting = false;
        return result;
    }
    int pauses() const { return pause_log.pauses; }
};

TEST_F(ScanMarker, ResultIsWrittenAsBareDecimalOverAnyOldContent) {
    fwtest::write_file(marker, "123456789\n");
    for (int result : {3, -1, 0, 2147483647}) {
        EXPECT_EQ(shared_br_device_detect_set_scan_result(result), 0);
        EXPECT_EQ(fwtest::read_file(marker), std::to_string(result));
    }
    EXPECT_EQ(shared_br_device_detect_is_scan_done(), 1);
}

TEST_F(ScanMarker, RequestDeletesTheMarkerEvenWithoutADaemon) {
    shared_br_device_detect_set_scan_result(3);
    EXPECT_EQ(shared_br_device_detect_do_lan_scan(), 0);
    EXPECT_FALSE(fwtest::file_exists(marker));
    EXPECT_EQ(shared_br_device_detect_is_scan_done(), 0);
    EXPECT_EQ(shared_br_device_detect_do_lan_scan(), 0);  // nothing to delete is no error
}

TEST(ScanMarkerWithoutDirectory, ResultIsDroppedQuietly) {
    EXPECT_EQ(shared_br_device_detect_set_scan_result(3), 0);
    EXPECT_FALSE(fwtest::file_exists("/tmp/device_detect"));
    EXPECT_EQ(shared_br_device_detect_is_scan_done(), 0);
}

TEST_F(ScanMarker, WaitReturnsAtOnceWhenTheMarkerIsThere) {
    shared_br_device_detect_set_scan_result(3);
    EXPECT_EQ(counted_wait(2), 0);
    EXPECT_EQ(pauses(), 0);
}

TEST_F(ScanMarker, WaitGivesUpAfterTenPausesPerSecondAndOneMore) {
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(counted_wait(2), -1);
    EXPECT_EQ(pauses(), 21);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2100));
    for (int seconds : {0, -3}) {
        EXPECT_EQ(counted_wait(seconds), -1) << seconds;
        EXPECT_EQ(pauses(), 1) << seconds;
    }
}

TEST_F(ScanMarker, WaitCountsThePausesUntilTheMarkerAppears) {
    EXPECT_EQ(counted_wait(2, 5), 5);
    EXPECT_EQ(fwtest::read_file(marker), "5");
    shared_br_device_detect_do_lan_scan();
    // Made during the last pause: the wait does not look again and times out.
    EXPECT_EQ(counted_wait(1, 11), -1);
    EXPECT_EQ(pauses(), 11);
}

// The daemon stand-in's files (platform/device_detect_d).
constexpr const char *daemon_devices = "/tmp/device_detect_d/devices";
constexpr const char *daemon_pid = "/tmp/device_detect_d/pid";

// Polls cond every 10 ms for up to 20 s.
template <typename Cond>
bool eventually(Cond cond) {
    for (int i = 0; i < 2000; ++i) {
        if (cond()) return true;
        ::usleep(10000);
    }
    return cond();
}

TEST(ScanWithDaemon, EveryRequestIsAnsweredWithAFreshTable) {
    ASSERT_EQ(wynshm_init(0x11223344, sizeof(br_device_info_table)), 0);
    fwtest::write_file(daemon_devices, "02:00:5e:10:00:0a\t198.51.100.10\tbr0\tWired\tprinter\n");
    EXPECT_EQ(shared_br_device_detect_start_userspace_daemon(), 0);
    // Started in the background: requests go out once it has said it is listening.
    ASSERT_TRUE(eventually([] { return fwtest::file_exists(daemon_pid); }));
    pid_t daemon = std::stoi(fwtest::read_file(daemon_pid));

    auto table = fwtest::make_image<br_device_info_table>();
    EXPECT_EQ(shared_br_device_detect_do_lan_scan(), 0);
    EXPECT_GE(shared_br_device_detect_wait_until_scan_done(20), 0);
    EXPECT_EQ(fwtest::read_file(marker), "0");
    ASSERT_EQ(shared_br_device_detect_read_device_info_table_from_shared_momory(table.get()), 0);
    ASSERT_EQ(table->count, 1);
    EXPECT_EQ(table->devices[0].ip, fwtest::ipv4(198, 51, 100, 10));
    EXPECT_STREQ(table->devices[0].name, "printer");

    fwtest::write_file(daemon_devices,
                       "02:00:5e:10:00:0a\t198.51.100.10\tbr0\tWired\tprinter\n"
                       "02:00:5e:10:00:02\t198.51.100.2\tbr0\t5GHz Wireless\tlaptop\n");
    EXPECT_EQ(shared_br_device_detect_do_lan_scan(), 0);
    EXPECT_GE(shared_br_device_detect_wait_until_scan_done(20), 0);
    ASSERT_EQ(shared_br_device_detect_read_device_info_table_from_shared_momory(table.get()), 0);
    ASSERT_EQ(table->count, 2);
    unsigned char laptop[6];
    fwtest::mac_bytes("02:00:5e:10:00:02", laptop);
    EXPECT_EQ(std::memcmp(table->devices[1].mac, laptop, 6), 0);
    EXPECT_STREQ(table->devices[1].connection, "5GHz Wireless");

    EXPECT_EQ(shared_br_device_detect_stop_userspace_daemon(), 0);
    // killall found it by name: it ended through its own exit path and is gone.
    EXPECT_TRUE(eventually([&] { return kill(daemon, 0) != 0 && errno == ESRCH; }));
    EXPECT_FALSE(fwtest::file_exists(daemon_pid));

    // Nobody answers now: the request never completes.
    EXPECT_EQ(shared_br_device_detect_do_lan_scan(), 0);
    EXPECT_EQ(shared_br_device_detect_wait_until_scan_done(0), -1);
}

TEST(ScanWithDaemon, UnpublishableTableStillEndsTheScan) {
    // No segment: the daemon's write fails, and the requester learns so instead of timing out.
    shared_br_device_detect_start_userspace_daemon();
    ASSERT_TRUE(eventually([] { return fwtest::file_exists(daemon_pid); }));
    shared_br_device_detect_do_lan_scan();
    EXPECT_GE(shared_br_device_detect_wait_until_scan_done(20), 0);
    EXPECT_EQ(fwtest::read_file(marker), "-1");
    shared_br_device_detect_stop_userspace_daemon();
}

}  // namespace
