// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <map>
#include <vector>

#include "detector_process.h"
#include "frame_capture.h"
#include "fwshared.h"
#include "home_lan.h"
#include "images.h"
#include "sandbox.h"

namespace {

using fwtest::lan_host;

constexpr const char *lease_path = "/tmp/udhcpd.leases";  // the detector's default
constexpr const char *marker = "/tmp/device_detect/scanDone";
constexpr const char *pid_file = "/tmp/device_detect_d/pid";
constexpr const char *daemon_log = "/tmp/device_detect_d.log";

using fwtest::eventually;

bool daemon_running() { return fwtest::detector_running(); }

std::string mac_of(const br_device_info &device) {
    char text[18];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", device.mac[0], device.mac[1],
                  device.mac[2], device.mac[3], device.mac[4], device.mac[5]);
    return text;
}

std::string ip_of(std::uint32_t ip) {
    return std::to_string(ip >> 24) + "." + std::to_string((ip >> 16) & 255) + "." +
           std::to_string((ip >> 8) & 255) + "." + std::to_string(ip & 255);
}

std::size_t occurrences(const std::string &text, const std::string &part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

struct Detection : testing::Test {
    fwtest::virtual_lan lan{"198.51.100.1/24"};
    std::vector<lan_host> hosts = fwtest::home_lan_hosts(12, 4, 4);
    fwtest::image<br_device_info_table> table = fwtest::make_image<br_device_info_table>();

    void SetUp() override {
        ASSERT_TRUE(lan.ready());
        ASSERT_TRUE(fwtest::populate(lan, hosts, lease_path));
    }

    void TearDown() override {
        shared_br_device_detect_stop_userspace_daemon();
        EXPECT_TRUE(eventually([] { return !daemon_running(); }));
    }

    // As the firmware starts detection: the start-up, then "device_detect_d &".
    void start_detection() {
        shared_br_device_detect_init();
        start_daemon();
    }

    // "device_detect_d &" alone. Its standard error (the caller's, through the shell) is caught
    // in daemon_log.
    void start_daemon() {
        std::fflush(stderr);
        int saved = dup(STDERR_FILENO);
        int log = open(daemon_log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        ASSERT_GE(log, 0);
        dup2(log, STDERR_FILENO);
        shared_br_device_detect_start_userspace_daemon();
        dup2(saved, STDERR_FILENO);
        close(saved);
        close(log);
        ASSERT_TRUE(eventually([] { return fwtest::file_exists(pid_file); }))
            << fwtest::read_file(daemon_log);
    }

    // The daemon with options of its own (the library starts it with none).
    void start_detection_with(const std::string &options) {
        shared_br_device_detect_init();
        ASSERT_EQ(fwtest::shell("device_detect_d " + options + " 2>>" + daemon_log + " &"), 0);
        ASSERT_TRUE(eventually([] { return fwtest::file_exists(pid_file); }))
            << fwtest::read_file(daemon_log);
    }

    // A scan asked for by another process, as the web server asks; the table read afterwards.
    void scan() {
        pid_t requester = fwtest::spawn([] {
            shared_br_device_detect_do_lan_scan();
            return shared_br_device_detect_wait_until_scan_done(30) >= 0 ? 0 : 1;
        });
        ASSERT_EQ(fwtest::wait_for(requester), 0) << "no answer; the daemon's log:\n"
                                                  << fwtest::read_file(daemon_log);
        ASSERT_EQ(shared_br_device_detect_read_device_info_table_from_shared_momory(table.get()),
                  0);
    }

    const br_device_info *find(const lan_host &host) const {
        for (int i = 0; i < table->count; ++i)
            if (mac_of(table->devices[i]) == host.mac) return &table->devices[i];
        return nullptr;
    }

    const lan_host &host(const char *name) const {
        for (const lan_host &entry : hosts)
            if (entry.name == name) return entry;
        std::abort();
    }
};

TEST_F(Detection, EveryHostIsFoundWithItsAddressMacAndLeaseName) {
    start_detection();
    scan();
    EXPECT_EQ(fwtest::read_file(marker), "20");
    ASSERT_EQ(table->count, 20);
    for (const lan_host &entry : hosts) {
        SCOPED_TRACE(entry.name);
        const br_device_info *device = find(entry);
        ASSERT_TRUE(device);
        EXPECT_EQ(ip_of(device->ip), entry.ip);
        EXPECT_STREQ(device->name, entry.hostname.c_str());
        EXPECT_STREQ(device->connection, "Wired");
        EXPECT_STREQ(device->connInterface, "br0");
    }
    for (int i = 0; i < table->count; ++i) {
        EXPECT_EQ(table->devices[i].entry_no, i);
        if (i > 0) {
            EXPECT_LT(table->devices[i - 1].ip, table->devices[i].ip);
        }
    }
    EXPECT_EQ(shared_br_device_detect_get_attached_device_count(), 20);

    // Fed on the way: the auto-detected table with the lease names, the history with addresses.
    auto detected = fwtest::make_image<br_known_device_table>();
    ASSERT_EQ(shared_br_device_detect_read_auto_detected_known_device_info_from_shared_memory(
                  detected.get()),
              0);
    EXPECT_EQ(detected->count, 20);
    auto history = fwtest::make_image<br_historical_device_table>();
    ASSERT_EQ(shared_br_device_detect_read_historical_device_info_from_shared_memory(history.get()),
              0);
    ASSERT_EQ(history->count, 20);
    for (const lan_host &entry : hosts) {
        unsigned char mac[6];
        fwtest::mac_bytes(entry.mac.c_str(), mac);
        EXPECT_EQ(ip_of(static_cast<std::uint32_t>(
                      shared_br_device_detect_get_ipaddr_from_historical_device_info(history.get(),
                                                                                     mac))),
                  entry.ip);
        bool named = false;
        for (int i = 0; i < detected->count; ++i)
            if (std::memcmp(detected->records[i].mac, mac, 6) == 0)
                named = entry.hostname == detected->records[i].name;
        EXPECT_TRUE(named) << entry.name;
    }
    EXPECT_EQ(
        fwtest::shell_output("cat /run/br_device_detect/state >/dev/null && detect_module flags"),
        "arp_monitor=1\narp_debug=0\n");
}

TEST_F(Detection, UnpluggedHostsLeaveAfterThreeMissedPassesAndComeBackInOnePass) {
    start_detection();
    scan();
    ASSERT_EQ(table->count, 20);
    const lan_host &leased = host("h001"), &silent = host("h020");
    ASSERT_TRUE(lan.set_host_link(leased.name, false));
    ASSERT_TRUE(lan.set_host_link(silent.name, false));
    for (int miss = 1; miss <= 2; ++miss) {
        fwtest::frame_capture capture("br0");
        scan();
        EXPECT_EQ(table->count, 20) << "miss " << miss;
        EXPECT_TRUE(find(leased)) << "miss " << miss;
        EXPECT_TRUE(find(silent)) << "miss " << miss;
        // Within the pass, whoever did not answer was asked again, and each once per try.
        std::map<std::string, int> asked;
        for (const auto &request : fwtest::sent_arp_requests(capture.take()))
            ++asked[fwtest::arp_target(request)];
        EXPECT_EQ(asked[leased.ip], 3) << "miss " << miss;
        EXPECT_EQ(asked[silent.ip], 3) << "miss " << miss;
        EXPECT_EQ(asked[host("h002").ip], 1) << "miss " << miss;
    }
    scan();
    EXPECT_EQ(table->count, 18);
    EXPECT_FALSE(find(leased));
    EXPECT_FALSE(find(silent));
    EXPECT_EQ(fwtest::read_file(marker), "18");
    const std::string log = fwtest::read_file(daemon_log);
    EXPECT_EQ(
        occurrences(log, "left: " + leased.mac + " " + leased.ip + " (no answer in 3 passes)"), 1u)
        << log;
    EXPECT_EQ(occurrences(log, "left: " + silent.mac), 1u) << log;

    // Plugged back in: both answer the next pass, the silent one though nothing names it.
    ASSERT_TRUE(lan.set_host_link(leased.name, true));
    ASSERT_TRUE(lan.set_host_link(silent.name, true));
    scan();
    ASSERT_TRUE(find(leased));
    EXPECT_STREQ(find(leased)->name, leased.hostname.c_str());
    ASSERT_TRUE(find(silent));
    EXPECT_EQ(ip_of(find(silent)->ip), silent.ip);
}

TEST_F(Detection, SilentHostMissedByTheFirstSweepIsThereAfterTheNext) {
    const lan_host &silent = host("h019");
    ASSERT_TRUE(lan.set_host_loss(silent.name, 100));  // it hears nothing during pass 1
    start_detection();
    ASSERT_GE(shared_br_device_detect_wait_until_scan_done(30), 0) << "the start pass";
    ASSERT_EQ(shared_br_device_detect_read_device_info_table_from_shared_momory(table.get()), 0);
    EXPECT_EQ(table->count, 19);
    EXPECT_FALSE(find(silent));
    ASSERT_TRUE(lan.restore_host(silent.name));
    scan();
    EXPECT_EQ(table->count, 20);
    ASSERT_TRUE(find(silent));
    EXPECT_EQ(ip_of(find(silent)->ip), silent.ip);
}

TEST_F(Detection, LossOnOnePortDoesNotMakeAnAttachedHostLeave) {
    start_detection();
    scan();
    ASSERT_EQ(table->count, 20);
    // Two of every three requests for it are lost, pass after pass: every pass reaches it at
    // its third try.
    const lan_host &weak = host("h003");
    ASSERT_TRUE(lan.set_request_loss(weak.name, weak.ip, 3));
    for (int pass = 1; pass <= 4; ++pass) {
        scan();
        EXPECT_EQ(table->count, 20) << "pass " << pass;
        EXPECT_TRUE(find(weak)) << "pass " << pass;
    }
    const std::string log = fwtest::read_file(daemon_log);
    EXPECT_EQ(occurrences(log, "left: "), 0u) << log;
    EXPECT_EQ(occurrences(log, ", 20 answered: "), 6u) << log;  // the start pass and five
}

TEST_F(Detection, UserSetNamesAndTypesWinOverTheLeaseAndDetection) {
    shared_br_device_detect_init();
    const lan_host &printer = host("h003"), &tv = host("h002");
    ASSERT_EQ(printer.hostname, "office-printer");
    auto known = fwtest::make_image<br_known_device_table>();
    ASSERT_EQ(
        shared_br_device_detect_read_user_defined_known_device_info_from_shared_memory(known.get()),
        0);
    ASSERT_GT(shared_br_device_detect_add_user_defined_known_device_info(
                  known.get(), printer.mac.c_str(), "Lobby printer", "Printer", "LJ 4000"),
              0);
    ASSERT_GT(shared_br_device_detect_add_user_defined_known_device_info(
                  known.get(), tv.mac.c_str(), "", "TV", ""),
              0);
    ASSERT_EQ(
        shared_br_device_detect_write_user_defined_known_device_info_to_shared_memory(known.get()),
        0);
    // Detection (another program of the router) calls the TV something else.
    unsigned char tv_mac[6];
    fwtest::mac_bytes(tv.mac.c_str(), tv_mac);
    char name[36] = "Smart TV", model[32] = "OLED55", type[32] = "Television";
    shared_br_device_detect_add_auto_detected_known_device_info_to_shared_memory(tv_mac, name,
                                                                                 model, type, 0);

    start_daemon();
    scan();
    const br_device_info *shown = find(printer);
    ASSERT_TRUE(shown);
    EXPECT_STREQ(shown->name, "Lobby printer");
    EXPECT_STREQ(shown->type, "Printer");
    EXPECT_STREQ(shown->model, "LJ 4000");
    shown = find(tv);
    ASSERT_TRUE(shown);
    EXPECT_STREQ(shown->name, "living-room-tv") << "no user name: the lease's";
    EXPECT_STREQ(shown->type, "TV") << "the user's type";
    EXPECT_STREQ(shown->model, "OLED55") << "no user model: detection's";

    // What detection feeds back keeps its own name, not the user's.
    auto detected = fwtest::make_image<br_known_device_table>();
    ASSERT_EQ(shared_br_device_detect_read_auto_detected_known_device_info_from_shared_memory(
                  detected.get()),
              0);
    unsigned char printer_mac[6];
    fwtest::mac_bytes(printer.mac.c_str(), printer_mac);
    for (int i = 0; i < detected->count; ++i)
        if (std::memcmp(detected->records[i].mac, printer_mac, 6) == 0) {
            EXPECT_STREQ(detected->records[i].name, "office-printer");
        }

    // Renamed with the tool and kept across a restart of detection.
    ASSERT_EQ(fwtest::shell("fwctl known rename " + printer.mac + " 'Hall printer' >/dev/null"), 0);
    shared_br_device_detect_stop_userspace_daemon();
    ASSERT_TRUE(eventually([] { return !daemon_running(); }));
    start_detection();
    scan();
    ASSERT_TRUE(find(printer));
    EXPECT_STREQ(find(printer)->name, "Hall printer");
}

TEST_F(Detection, MacAnsweringForManyAddressesIsOneRecordLoggedOnce) {
    const lan_host &phone = host("h005"), &silent = host("h019");
    ASSERT_TRUE(lan.add_host_address(phone.name, "198.51.100.200/24"));
    ASSERT_TRUE(lan.add_host_address(phone.name, "198.51.100.201/24"));
    ASSERT_TRUE(lan.add_host_address(silent.name, "198.51.100.150/24"));
    start_detection();
    for (int pass = 0; pass < 3; ++pass) scan();
    ASSERT_EQ(table->count, 20) << "one record per MAC";
    ASSERT_TRUE(find(phone));
    EXPECT_EQ(ip_of(find(phone)->ip), phone.ip) << "the leased address";
    ASSERT_TRUE(find(silent));
    EXPECT_EQ(ip_of(find(silent)->ip), silent.ip);
    const std::string log = fwtest::read_file(daemon_log);
    EXPECT_EQ(occurrences(log, phone.mac + " answers for 3 addresses"), 1u) << log;
    EXPECT_EQ(occurrences(log, silent.mac + " answers for 2 addresses"), 1u) << log;
    EXPECT_EQ(occurrences(log, "warning: "), 2u) << log;
}

TEST_F(Detection, TwoMacsForOneAddressGiveOneWarningAndBothRecordsAreMarked) {
    const lan_host &printer = host("h003");
    ASSERT_TRUE(lan.add_host("clash", "02:00:5e:10:99:01", printer.ip + "/24"));
    start_detection();
    scan();
    scan();
    ASSERT_EQ(table->count, 21) << "one record per MAC";
    std::vector<std::string> holders;
    for (int i = 0; i < table->count; ++i)
        if (ip_of(table->devices[i].ip) == printer.ip) holders.push_back(mac_of(table->devices[i]));
    EXPECT_EQ(holders.size(), 2u);
    const std::string log = fwtest::read_file(daemon_log);
    EXPECT_EQ(occurrences(log, "warning: " + printer.ip +
                                   " is answered by 2 MACs (an address "
                                   "conflict): " +
                                   printer.mac + " 02:00:5e:10:99:01"),
              1u)
        << log;
    EXPECT_EQ(occurrences(log, "warning: "), 1u) << log;

    const std::string shown = fwtest::shell_output("fwctl show attached");
    EXPECT_EQ(occurrences(shown, "\taddress conflict\n"), 2u) << shown;
    for (const std::string &line : {printer.mac, std::string("02:00:5e:10:99:01")}) {
        const std::size_t at = shown.find(line);
        ASSERT_NE(at, std::string::npos) << shown;
        EXPECT_EQ(shown.substr(shown.find('\n', at) - 16, 16), "address conflict") << shown;
    }
}

TEST_F(Detection, WhatTheModuleSawIsMerged) {
    start_detection();
    const lan_host &tablet = host("h004"), &camera = host("h017");
    ASSERT_EQ(fwtest::shell("detect_module ua add " + tablet.mac +
                            " 'Mozilla/5.0 (iPad; CPU OS 17_0)' && "
                            "detect_module arp add " +
                            camera.mac + " " + camera.ip + " eth1"),
              0);
    scan();
    ASSERT_TRUE(find(tablet));
    EXPECT_STREQ(find(tablet)->userAgent, "Mozilla/5.0 (iPad; CPU OS 17_0)");
    ASSERT_TRUE(find(camera));
    EXPECT_STREQ(find(camera)->connInterface, "eth1");
}

TEST_F(Detection, OneDetectorAtATimeAndStopEndsItCleanly) {
    start_detection();
    const pid_t daemon = std::stoi(fwtest::read_file(pid_file));
    start_detection_with("");  // a second one: refused, the first stays
    EXPECT_TRUE(
        eventually([] { return fwtest::shell_output("pidof device_detect_d | wc -w") == "1\n"; }));
    EXPECT_NE(
        fwtest::read_file(daemon_log)
            .find("error: another device_detect_d is running (pid " + std::to_string(daemon) + ")"),
        std::string::npos);
    scan();
    EXPECT_EQ(table->count, 20);

    EXPECT_EQ(shared_br_device_detect_stop_userspace_daemon(), 0);
    EXPECT_TRUE(eventually([&] { return kill(daemon, 0) != 0 && errno == ESRCH; }));
    EXPECT_FALSE(fwtest::file_exists(pid_file));
    EXPECT_NE(fwtest::read_file(daemon_log).find("info: Terminated: stopping"), std::string::npos);
    // Nobody answers now: the request never completes.
    EXPECT_EQ(shared_br_device_detect_do_lan_scan(), 0);
    EXPECT_EQ(shared_br_device_detect_wait_until_scan_done(0), -1);
}

TEST(DetectionWithoutStartUp, UnpublishableTableStillEndsTheScan) {
    // No segments: the daemon's publication fails, and the requester learns so instead of waiting.
    ASSERT_EQ(fwtest::shell("device_detect_d 2>/dev/null &"), 0);
    ASSERT_TRUE(eventually([] { return fwtest::file_exists(pid_file); }));
    shared_br_device_detect_do_lan_scan();
    EXPECT_GE(shared_br_device_detect_wait_until_scan_done(20), 0);
    EXPECT_EQ(fwtest::read_file(marker), "-1");
    shared_br_device_detect_stop_userspace_daemon();
    EXPECT_TRUE(eventually([] { return !daemon_running(); }));
}

}  // namespace
