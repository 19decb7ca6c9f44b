// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <ctime>
#include <cerrno>
#include <string>
#include <unistd.h>

#include "common/pause.h"
#include "fwshared.h"
#include "images.h"
#include "sandbox.h"

// The library's units run in this process, and the pauses of their waits sleep through this
// program's sleeper (common/pause.h): it counts the pauses of a wait and can create the marker
// from another process during a chosen pause, so the wait's counting is checked exactly, without
// racing a timer. Each pause still really sleeps, until its deadline.
namespace {
struct {
    bool counting = false;
    int pauses = 0;
    int create_marker_during = 0;  // 0: never
} pause_log;

constexpr long long scan_pause_us = 100000;

// A pause of the wait: to a deadline at most one pause ahead (less when the look at the marker
// took its time). The wait sleeps in no other way.
bool is_scan_pause(const timespec &deadline) {
    return fw::microseconds_between(fw::monotonic_now(), deadline) <= scan_pause_us;
}

void counting_sleep(const timespec &deadline) {
    if (pause_log.counting && is_scan_pause(deadline) &&
        ++pause_log.pauses == pause_log.create_marker_during) {
        pid_t scanner = fwtest::spawn([] { return shared_br_device_detect_set_scan_result(5); });
        fwtest::wait_for(scanner);
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {}
}

}  // namespace

namespace {

constexpr const char *marker = "/tmp/device_detect/scanDone";

struct ScanMarker : testing::Test {
    void SetUp() override { fwtest::make_dirs("/tmp/device_detect"); }

    // The wait's result, with its pauses counted in pauses().
    int counted_wait(int seconds, int create_marker_during = 0) {
        fw::set_sleeper(counting_sleep);
        pause_log.pauses = 0;
        pause_log.create_marker_during = create_marker_during;
        pause_log.counting = true;
        int result = shared_br_device_detect_wait_until_scan_done(seconds);
        pause_log.counting = false;
        fw::set_sleeper(nullptr);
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

// The daemon's side of the handshake is tested with the detector itself (tests/integration).

}  // namespace
