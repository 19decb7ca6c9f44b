// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <vector>

#include <sys/file.h>
#include <sys/stat.h>

#include "attached_marks.h"
#include "detector_process.h"
#include "frame_capture.h"
#include "fwshared.h"
#include "home_lan.h"
#include "images.h"
#include "other_user.h"
#include "sandbox.h"

namespace {

using fwlan::lan_host;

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

// The CPU time (user and system) a process has used so far, in seconds.
double cpu_seconds(pid_t pid) {
    const std::string stat = fwtest::read_file("/proc/" + std::to_string(pid) + "/stat");
    // The fields after the command's closing parenthesis: state is the 3rd, utime the 14th.
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    unsigned long long ticks = 0;
    for (int number = 3; number <= 15 && fields >> field; ++number)
        if (number >= 14) ticks += std::stoull(field);
    return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

struct Detection : testing::Test {
    fwlan::virtual_lan lan{"198.51.100.1/24"};
    std::vector<lan_host> hosts = fwlan::home_lan_hosts(12, 4, 4);
    fwtest::image<br_device_info_table> table = fwtest::make_image<br_device_info_table>();

    void SetUp() override {
        ASSERT_TRUE(lan.ready());
        ASSERT_TRUE(fwlan::populate(lan, hosts, lease_path));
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
    const std::string empty = "198.51.100.200";
    ASSERT_TRUE(lan.set_host_link(leased.name, false));
    ASSERT_TRUE(lan.set_host_link(silent.name, false));
    for (int miss = 1; miss <= 2; ++miss) {
        fwlan::frame_capture capture("br0");
        scan();
        EXPECT_EQ(table->count, 20) << "miss " << miss;
        EXPECT_TRUE(find(leased)) << "miss " << miss;
        EXPECT_TRUE(find(silent)) << "miss " << miss;
        // Within the pass, whoever did not answer was asked again, and each once per try: an
        // attached device by unicast to its MAC, its last try by broadcast.
        std::map<std::string, int> asked;
        std::map<std::string, std::vector<std::string>> sent_to;
        for (const auto &request : fwlan::sent_arp_requests(capture.take())) {
            ++asked[fwlan::arp_target(request)];
            sent_to[fwlan::arp_target(request)].push_back(fwlan::ethernet_destination(request));
        }
        EXPECT_EQ(asked[leased.ip], 3) << "miss " << miss;
        EXPECT_EQ(asked[silent.ip], 3) << "miss " << miss;
        EXPECT_EQ(asked[host("h002").ip], 1) << "miss " << miss;
        const std::string broadcast = "ff:ff:ff:ff:ff:ff";
        EXPECT_EQ(sent_to[leased.ip], (std::vector<std::string>{leased.mac, leased.mac, broadcast}))
            << "miss " << miss;
        EXPECT_EQ(sent_to[host("h002").ip], std::vector<std::string>{host("h002").mac});
        // An empty address: all the tries in the first three passes after start (the start
        // pass, the first request, the first miss), one once it has been quiet in all three.
        EXPECT_EQ(sent_to[empty], std::vector<std::string>(miss == 1 ? 3 : 1, broadcast))
            << "miss " << miss;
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

TEST_F(Detection, APassOnASparseLanSleepsWhileItWaits) {
    // 20 hosts on a /24, one of them unplugged: most of a pass is waiting for answers and for
    // the windows of the last tries. The same three passes with longer windows do the same work
    // and wait longer: a detector that sleeps spends no more CPU on them, one that busy-waits
    // spends the extra wait as CPU. Compared so, the bound holds on a fast build machine and on
    // an emulated ARM board alike (where the work itself costs many times more CPU).
    struct measured {
        double cpu, wall;
    };
    auto three_passes = [&](const std::string &options) {
        start_detection_with(options);
        scan();
        const pid_t daemon = std::stoi(fwtest::read_file(pid_file));
        const double cpu_before = cpu_seconds(daemon);
        const auto started = std::chrono::steady_clock::now();
        for (int pass = 0; pass < 3; ++pass) scan();
        measured result{cpu_seconds(daemon) - cpu_before,
                        std::chrono::duration<double>(std::chrono::steady_clock::now() - started)
                            .count()};
        shared_br_device_detect_stop_userspace_daemon();
        EXPECT_TRUE(eventually([] { return !daemon_running(); }));
        return result;
    };
    ASSERT_TRUE(lan.set_host_link(host("h007").name, false));
    const measured short_windows = three_passes("--listen-ms 300");
    const measured long_windows = three_passes("--listen-ms 1500");
    const double more_wall = long_windows.wall - short_windows.wall;
    const double more_cpu = long_windows.cpu - short_windows.cpu;
    // Both windows long enough for every answer, also on an emulated board: the same work.
    ASSERT_GT(more_wall, 2.0) << "the longer windows did not make the passes longer";
    EXPECT_LT(more_cpu, 0.15 * more_wall)
        << more_cpu << " s more CPU for " << more_wall << " s more waiting (" << short_windows.cpu
        << " s in " << short_windows.wall << " s, then " << long_windows.cpu << " s in "
        << long_windows.wall << " s)";
}

// Whether the published table holds `mac` at `ip` (with the conflict mark, when `marked`).
bool published_at(const std::string &mac, const std::string &ip, bool marked = false) {
    auto table = fwtest::make_image<br_device_info_table>();
    if (shared_br_device_detect_read_device_info_table_from_shared_momory(table.get()) != 0)
        return false;
    for (int i = 0; i < table->count; ++i)
        if (mac_of(table->devices[i]) == mac && ip_of(table->devices[i].ip) == ip)
            return !marked || (attached_marks::flags_of(table->devices[i]) &
                                attached_marks::address_conflict) != 0;
    return false;
}

bool published_mac(const std::string &mac) {
    auto table = fwtest::make_image<br_device_info_table>();
    if (shared_br_device_detect_read_device_info_table_from_shared_momory(table.get()) != 0)
        return false;
    for (int i = 0; i < table->count; ++i)
        if (mac_of(table->devices[i]) == mac) return true;
    return false;
}

// Well before the next timed pass (a minute after the last, the default): within 3 s.
constexpr int between_passes = 30;

TEST_F(Detection, AJoinAndAMoveBetweenPassesAreInTheTableAtOnce) {
    start_detection();
    scan();
    const std::string late_mac = "02:00:5e:10:77:01", late_ip = "198.51.100.180";
    ASSERT_TRUE(lan.add_host("late", late_mac, late_ip + "/24"));
    // Two readers of the changes, as text and as JSON lines.
    ASSERT_EQ(fwtest::shell("fwctl watch >/tmp/watch.txt 2>&1 & echo $! >/tmp/watch.pid; "
                            "fwctl watch --json >/tmp/watch.json 2>&1 & echo $! >>/tmp/watch.pid"),
              0);
    // A probe only says which address it is checking: not attached on it.
    ASSERT_TRUE(lan.probe_address("late", late_ip));
    usleep(300000);
    EXPECT_FALSE(published_mac(late_mac));
    ASSERT_TRUE(lan.announce_address("late", late_ip));
    EXPECT_TRUE(eventually([&] { return published_at(late_mac, late_ip); }, between_passes))
        << fwtest::read_file(daemon_log);

    const lan_host &phone = host("h005");
    const std::string moved_ip = "198.51.100.181";
    ASSERT_TRUE(lan.set_host_address(phone.name, moved_ip + "/24"));
    ASSERT_TRUE(lan.announce_address(phone.name, moved_ip));
    EXPECT_TRUE(eventually([&] { return published_at(phone.mac, moved_ip); }, between_passes))
        << fwtest::read_file(daemon_log);
    EXPECT_FALSE(published_at(phone.mac, phone.ip));
    const std::string log = fwtest::read_file(daemon_log);
    EXPECT_EQ(occurrences(log, "info: joined: " + late_mac + " " + late_ip + "\n"), 1u) << log;
    EXPECT_EQ(occurrences(log, "info: moved: " + phone.mac + " from " + phone.ip + " to " +
                                   moved_ip + "\n"),
              1u)
        << log;
    EXPECT_EQ(occurrences(log, "pass "), 2u) << "no pass came between: " << log;

    EXPECT_TRUE(eventually([&] {
        return fwtest::read_file("/tmp/watch.txt") ==
               "joined " + late_mac + " " + late_ip + "\nmoved " + phone.mac + " " + phone.ip +
                   " -> " + moved_ip + "\n";
    })) << fwtest::read_file("/tmp/watch.txt");
    EXPECT_TRUE(eventually([&] {
        return fwtest::read_file("/tmp/watch.json") ==
               "{\"event\":\"joined\",\"mac\":\"" + late_mac + "\",\"ip\":\"" + late_ip +
                   "\"}\n{\"event\":\"moved\",\"mac\":\"" + phone.mac + "\",\"from\":\"" +
                   phone.ip + "\",\"to\":\"" + moved_ip + "\"}\n";
    })) << fwtest::read_file("/tmp/watch.json");
    EXPECT_EQ(fwtest::shell("kill $(cat /tmp/watch.pid)"), 0);
}

TEST_F(Detection, ATakeoverReplacesTheSilentOwnerAndItsReturnIsAConflict) {
    start_detection();
    scan();
    const lan_host &owner = host("h006");
    const std::string newcomer = "02:00:5e:10:77:02";
    ASSERT_EQ(fwtest::shell("fwctl watch >/tmp/watch.txt 2>&1 & echo $! >/tmp/watch.pid"), 0);
    ASSERT_TRUE(lan.set_host_link(owner.name, false));
    ASSERT_TRUE(lan.add_host("taker", newcomer, owner.ip + "/24"));
    ASSERT_TRUE(lan.announce_address("taker", owner.ip));
    // The new MAC is in at once; the old owner, asked by unicast, does not answer and leaves.
    EXPECT_TRUE(eventually([&] { return published_at(newcomer, owner.ip); }, between_passes))
        << fwtest::read_file(daemon_log);
    EXPECT_TRUE(eventually([&] { return !published_mac(owner.mac); }, between_passes))
        << fwtest::read_file(daemon_log);
    std::string log = fwtest::read_file(daemon_log);
    EXPECT_EQ(occurrences(log, "info: replaced: " + owner.mac + " " + owner.ip + " by " + newcomer +
                                   "\n"),
              1u)
        << log;

    // The old owner comes back and says so: two MACs on one address, both marked, warned.
    ASSERT_TRUE(lan.set_host_link(owner.name, true));
    ASSERT_TRUE(lan.announce_address(owner.name, owner.ip));
    EXPECT_TRUE(eventually(
        [&] { return published_at(owner.mac, owner.ip, true) && published_at(newcomer, owner.ip, true); },
        between_passes))
        << fwtest::read_file(daemon_log);
    EXPECT_TRUE(eventually([&] {
        return occurrences(fwtest::read_file(daemon_log), "warning: " + owner.ip +
                                                               " is answered by 2 MACs") == 1;
    }, between_passes))
        << fwtest::read_file(daemon_log);
    log = fwtest::read_file(daemon_log);
    EXPECT_EQ(occurrences(log, "pass "), 2u) << "no pass came between: " << log;
    EXPECT_TRUE(eventually([&] {
        return fwtest::read_file("/tmp/watch.txt") ==
               "joined " + newcomer + " " + owner.ip + "\nreplaced " + owner.mac + " " + owner.ip +
                   " by " + newcomer + "\njoined " + owner.mac + " " + owner.ip + "\nconflict " +
                   owner.ip + " " + owner.mac + " " + newcomer + "\n";
    })) << fwtest::read_file("/tmp/watch.txt");
    EXPECT_EQ(fwtest::shell("kill $(cat /tmp/watch.pid)"), 0);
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
    // One detector is also what pidof shows before the second has started: the refusal line
    // is what says it ran and went.
    const std::string refusal =
        "error: another device_detect_d is running (pid " + std::to_string(daemon) + ")";
    EXPECT_TRUE(eventually([&] {
        return fwtest::read_file(daemon_log).find(refusal) != std::string::npos;
    })) << fwtest::read_file(daemon_log);
    EXPECT_TRUE(
        eventually([] { return fwtest::shell_output("pidof device_detect_d | wc -w") == "1\n"; }));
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


// ---- another user against the detector's own files and its log

constexpr const char *own_directory = "/tmp/device_detect_d";

// A process of another user that keeps a flock on `path` (made when missing) until the test
// ends. The holder is up once the flock is held.
class lock_holder {
public:
    explicit lock_holder(std::string lock_path) : path_(std::move(lock_path)) {
        unlink("/tmp/holder_ready");
        pid_ = fwtest::spawn([this] {
            if (setgid(fwtest::nobody) != 0 || setuid(fwtest::nobody) != 0) return 126;
            int fd = open(path_.c_str(), O_RDONLY | O_CREAT, 0666);
            if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0) return 1;
            fwtest::write_file("/tmp/holder_ready", "1", 0666);
            for (;;) pause();
        });
    }
    ~lock_holder() {
        kill(pid_, SIGKILL);
        fwtest::wait_for(pid_);
    }
    bool holding() const {
        return eventually([] { return fwtest::file_exists("/tmp/holder_ready"); }, 50);
    }

private:
    std::string path_;
    pid_t pid_;
};

bool private_directory_of_root(const char *path) {
    struct stat info {};
    return lstat(path, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == 0 &&
           (info.st_mode & 022) == 0;
}

bool pid_file_of_root() {
    struct stat info {};
    return lstat(pid_file, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == 0 &&
           (info.st_mode & 07777) == 0644;
}

// What another user leaves at the detector's own directory before the detector starts. The
// detector still starts, and writes nothing where that user points.
struct own_directory_plant {
    const char *what;
    std::function<int(const std::string &root_file)> plant;  // run as the other user
    bool holds_lock;  // that user then holds a flock on the lock file it left
};

void PrintTo(const own_directory_plant &p, std::ostream *out) { *out << p.what; }

int world_writable_directory() {
    return mkdir(own_directory, 0777) | chmod(own_directory, 0777);
}

const own_directory_plant own_directory_plants[] = {
    {"DirectoryWithLinks",
     [](const std::string &root_file) {
         return world_writable_directory() |
                symlink(root_file.c_str(), "/tmp/device_detect_d/pid.new") |
                symlink(root_file.c_str(), "/tmp/device_detect_d/pid") |
                symlink("/tmp/made_by_root", "/tmp/device_detect_d/lock");
     },
     false},
    {"DirectoryWithAHeldLock", [](const std::string &) { return world_writable_directory(); },
     true},
    {"LinkToADirectoryOfTheirs",
     [](const std::string &) {
         return mkdir("/tmp/theirs", 0777) | chmod("/tmp/theirs", 0777) |
                symlink("/tmp/theirs", own_directory);
     },
     false},
};

class OwnDirectory : public testing::TestWithParam<own_directory_plant> {};

TEST_P(OwnDirectory, PlantedByAnotherUserIsMadeAfreshAndTheDetectorStarts) {
    ASSERT_EQ(shared_br_device_detect_init(), 0);
    fwtest::root_only_file target("/etc/fwtest-settings");
    ASSERT_EQ(fwtest::as_nobody([&] { return GetParam().plant(target.path); }), 0);
    std::unique_ptr<lock_holder> holder;
    if (GetParam().holds_lock) {
        holder = std::make_unique<lock_holder>("/tmp/device_detect_d/lock");
        ASSERT_TRUE(holder->holding());
    }

    ASSERT_EQ(fwtest::shell(std::string("device_detect_d 2>>") + daemon_log + " &"), 0);
    // The planted "pid" is a link: only root's own pid file says the detector is up.
    EXPECT_TRUE(eventually(pid_file_of_root)) << fwtest::read_file(daemon_log);
    EXPECT_TRUE(target.untouched());
    EXPECT_FALSE(fwtest::file_exists("/tmp/made_by_root"));
    EXPECT_TRUE(private_directory_of_root(own_directory));
    shared_br_device_detect_stop_userspace_daemon();
    EXPECT_TRUE(eventually([] { return !daemon_running(); }));
}

INSTANTIATE_TEST_SUITE_P(Detector, OwnDirectory, testing::ValuesIn(own_directory_plants),
                         [](const testing::TestParamInfo<own_directory_plant> &p) {
                             return std::string(p.param.what);
                         });

// An older build left the lock file readable by all in root's directory, and another user keeps
// a flock on it: the lock file is made afresh, the detector starts.
TEST(Detector, OlderLockFileHeldByAnotherUserIsMadeAfresh) {
    ASSERT_EQ(shared_br_device_detect_init(), 0);
    fwtest::make_dirs(own_directory);
    fwtest::write_file("/tmp/device_detect_d/lock", "", 0644);
    lock_holder holder("/tmp/device_detect_d/lock");
    ASSERT_TRUE(holder.holding());
    ASSERT_EQ(fwtest::shell(std::string("device_detect_d 2>>") + daemon_log + " &"), 0);
    EXPECT_TRUE(eventually([] { return fwtest::file_exists(pid_file); }))
        << fwtest::read_file(daemon_log);
    struct stat info {};
    ASSERT_EQ(stat("/tmp/device_detect_d/lock", &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    shared_br_device_detect_stop_userspace_daemon();
    EXPECT_TRUE(eventually([] { return !daemon_running(); }));
}

// Puts `name` into the lease of the host with that MAC in the lease file (records of 88 bytes,
// the host name at 24).
void rename_lease(const std::string &mac, const std::string &name) {
    std::string leases = fwtest::read_file(lease_path);
    unsigned char bytes[6];
    fwtest::mac_bytes(mac.c_str(), bytes);
    for (std::size_t at = 0; at + sizeof(dhcp_lease_record) <= leases.size();
         at += sizeof(dhcp_lease_record)) {
        if (std::memcmp(leases.data() + at, bytes, 6) != 0) continue;
        std::string field(64, '\0');
        field.replace(0, name.size(), name);
        leases.replace(at + offsetof(dhcp_lease_record, hostname), 64, field);
    }
    fwtest::write_file(lease_path, leases);
}

// A LAN client names itself with a line feed and a terminal escape: the log shows them as '?',
// so the name can neither forge a line nor reach the terminal.
TEST_F(Detection, LeaseNamesAreShownSafelyInTheLog) {
    rename_lease(hosts[0].mac, "alice\nerror: forged line\x1b[2J");
    start_detection();
    scan();
    const std::string log = fwtest::read_file(daemon_log);
    EXPECT_NE(log.find("alice?error: forged line?[2J"), std::string::npos) << log;
    EXPECT_EQ(log.find('\x1b'), std::string::npos);
    EXPECT_EQ(log.find("\nerror: forged line"), std::string::npos);
}

}  // namespace
