// SPDX-License-Identifier: MIT
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <vector>

#include "fwshared.h"
#include "images.h"
#include "sandbox.h"

namespace {

using fwtest::image;
using fwtest::make_image;
using fwtest::shell;
using fwtest::shell_output;

// The separator line that opens and closes both table dumps.
const std::string frame(67, '=');

// Pairs a call with the name printed when its result is not the expected one.
struct request {
    const char *name;
    std::function<int()> call;
};

// The five requests, each with a buffer of its own.
std::vector<request> all_requests() {
    // Static, because the returned lambdas use these buffers after this function has ended.
    // Repeated calls share them, so a buffer may still hold an earlier reply; callers here look at
    // return values only.
    static auto arp = make_image<br_arp_table>();
    static auto agents = make_image<br_user_agent_table>();
    return {{"enable_arp_monitor", [] { return shared_br_device_detect_enable_arp_monitor(1); }},
            {"enable_arp_debug", [] { return shared_br_device_detect_enable_arp_debug(1); }},
            {"clean_arp_table", [] { return shared_br_device_detect_clean_arp_table(); }},
            {"get_arp_table", [] { return shared_br_device_detect_get_arp_table(arp.get()); }},
            {"get_user_agent_table",
             [] { return shared_br_device_detect_get_user_agent_table(agents.get()); }}};
}

// EXPECT rather than ASSERT, so one wrong result does not hide those of the remaining requests.
void expect_all_requests(int result, const char *stage) {
    for (const request &r : all_requests()) EXPECT_EQ(r.call(), result) << r.name << " " << stage;
}

// The entry starts zeroed and at most 15 characters of the 16-byte interface name are copied, so a
// terminator always remains. The zeroed rest also matters to the tests that compare whole tables
// byte by byte.
br_arp_entry arp_entry(const char *mac, std::uint32_t ip, const char *ifname) {
    br_arp_entry entry{};
    fwtest::mac_bytes(mac, entry.mac);
    entry.ip = ip;
    std::memcpy(entry.ifname, ifname, strnlen(ifname, sizeof entry.ifname - 1));
    return entry;
}

struct expected_segment {
    int key, size;
};
// The first key holds the attached-device table and the second the user-defined known devices. The
// size 32772 is 4 + 256 * 128, a count and 256 records.
constexpr expected_segment segments[] = {{0x11223344, 143368},
                                         {0x11223345, 32772},
                                         {0x11223346, 32772},
                                         {0x11223348, 10248},
                                         {0x11223347, 104}};

TEST(DetectionStartUp, MakesTheNodeLoadsTheModuleCreatesTheSegmentsAndReloadsKnownDevices) {
    // The value has to be stored before init, which rebuilds the known-device segment from it. The
    // single quotes keep the shell from treating the semicolons as command separators.
    ASSERT_EQ(
        shell("nvram set 'Knowned_attach_devices=1@0;Office PC;00:1A:2B:3D:4E:5F;Computer;;1;0;0'"),
        0);
    ASSERT_EQ(shared_br_device_detect_init(), 0);
    struct stat node {};
    ASSERT_EQ(stat("/dev/br_device_detect_cli", &node), 0);
    EXPECT_TRUE(S_ISCHR(node.st_mode));
    EXPECT_EQ(node.st_rdev, makedev(135, 0));
    // The mask drops the file type bits and keeps the permission bits together with set-id and
    // sticky, so none of those may be set either.
    EXPECT_EQ(node.st_mode & 07777, 0755u);
    EXPECT_EQ(shell_output("detect_module status"), "loaded\n");
    EXPECT_EQ(shell_output("cat /run/kmod/log"),
              "insmod /lib/modules/4.1.52/extra/br_device_detect.ko\n");
    for (const expected_segment &s : segments) {
        // Mapping succeeds at the expected size and fails with one byte more, which pins the
        // segment's size from both sides.
        void *whole = wynshm_map(s.key, s.size);
        EXPECT_NE(whole, nullptr) << std::hex << s.key;
        if (whole) wynshm_unmap(whole);
        EXPECT_EQ(wynshm_map(s.key, s.size + 1), nullptr) << std::hex << s.key;  // exactly its size
    }
    auto *user_defined = static_cast<const std::int32_t *>(wynshm_map(0x11223345, 32772));
    ASSERT_NE(user_defined, nullptr);
    EXPECT_EQ(user_defined[0], 1);  // the count of the user-defined table, rebuilt from NVRAM
    // The view was made const for reading, while the unmap call takes a plain pointer.
    wynshm_unmap(const_cast<std::int32_t *>(user_defined));
}

TEST(DetectionStartUp, RunningItTwiceKeepsSegmentsAndModuleState) {
    ASSERT_EQ(shared_br_device_detect_init(), 0);
    // Switched on before the second init: a module loaded afresh would report 0 again at the end.
    ASSERT_EQ(shared_br_device_detect_enable_arp_monitor(1), 0);
    // The user-defined known-device segment is rebuilt from NVRAM by every start-up: not checked.
    for (const expected_segment &s : segments) {
        if (s.key == 0x11223345) continue;
        auto *bytes = static_cast<unsigned char *>(wynshm_map(s.key, s.size));
        ASSERT_NE(bytes, nullptr);
        // The pattern depends on position and key: in segment 0x11223344 byte 0 is 0x44 and byte 1
        // is 0x51. A cleared segment, or one mixed up with another, therefore cannot pass for the
        // one filled here.
        for (int i = 0; i < s.size; ++i) bytes[i] = static_cast<unsigned char>(i * 13 + s.key);
        wynshm_unmap(bytes);
    }
    ASSERT_EQ(shared_br_device_detect_init(), 0);
    for (const expected_segment &s : segments) {
        if (s.key == 0x11223345) continue;
        auto *bytes = static_cast<unsigned char *>(wynshm_map(s.key, s.size));
        ASSERT_NE(bytes, nullptr);
        // Differences are summed so that a failure gives one number per segment instead of
        // thousands of messages.
        int differing = 0;
        for (int i = 0; i < s.size; ++i)
            differing += bytes[i] != static_cast<unsigned char>(i * 13 + s.key);
        EXPECT_EQ(differing, 0) << std::hex << s.key;
        wynshm_unmap(bytes);
    }
    EXPECT_THAT(shell_output("detect_module flags"), testing::HasSubstr("arp_monitor=1\n"));
}

TEST(DetectionModule, EveryRequestFailsWhileTheModuleIsNotLoaded) {
    expect_all_requests(-1, "without node and module");
    // The node has the same device number that init gives it, but no driver stands behind it yet,
    // so requests still fail. The init below also has to cope with a node that already exists.
    ASSERT_EQ(shell("/bin/mknod -m 755 /dev/br_device_detect_cli c 135 0"), 0);
    expect_all_requests(-1, "with the node alone");
    ASSERT_EQ(shared_br_device_detect_init(), 0);
    expect_all_requests(0, "loaded");
    ASSERT_EQ(shared_br_device_detect_deinit(), 0);
    // The node is still there after the tear-down, so it is the missing module that makes the
    // requests fail again.
    expect_all_requests(-1, "after the tear-down");
    EXPECT_EQ(shell_output("detect_module status"), "not loaded\n");
    EXPECT_THAT(shell_output("cat /run/kmod/log"), testing::EndsWith("rmmod br_device_detect\n"));
    // The tear-down leaves the node and the segments.
    EXPECT_TRUE(fwtest::file_exists("/dev/br_device_detect_cli"));
    void *table = wynshm_map(0x11223344, 143368);
    EXPECT_NE(table, nullptr);
    if (table) wynshm_unmap(table);
    // Loaded again, the module starts over.
    ASSERT_EQ(shared_br_device_detect_init(), 0);
    // The "loaded" stage had switched both flags on, so two zeros show that the state went away
    // with the module.
    EXPECT_EQ(shell_output("detect_module flags"), "arp_monitor=0\narp_debug=0\n");
}

// Loads the module before each test body. A failed ASSERT in SetUp keeps the body from running
// against a missing module.
struct LoadedModule : testing::Test {
    void SetUp() override { ASSERT_EQ(shared_br_device_detect_init(), 0); }
};

TEST_F(LoadedModule, FlagsReachTheModule) {
    EXPECT_EQ(shared_br_device_detect_enable_arp_monitor(1), 0);
    EXPECT_EQ(shell_output("detect_module flags"), "arp_monitor=1\narp_debug=0\n");
    EXPECT_EQ(shared_br_device_detect_enable_arp_debug(1), 0);
    // Monitoring is switched off while debugging stays on, which shows that neither request
    // overwrites the other's flag.
    EXPECT_EQ(shared_br_device_detect_enable_arp_monitor(0), 0);
    EXPECT_EQ(shell_output("detect_module flags"), "arp_monitor=0\narp_debug=1\n");
    EXPECT_EQ(shared_br_device_detect_enable_arp_debug(0), 0);
    EXPECT_EQ(shell_output("detect_module flags"), "arp_monitor=0\narp_debug=0\n");
    // Switching off counts as a request just like switching on, hence 2 for each flag. The zeros
    // show that init and the flag calls send none of the other requests.
    EXPECT_EQ(shell_output("detect_module requests"),
              "enable_arp_monitor=2\nclean_arp_table=0\nget_arp_table=0\nget_user_agent_table=0\n"
              "enable_arp_debug=2\n");
}

TEST_F(LoadedModule, ArpTableComesBackExactly) {
    using fwtest::ipv4;
    // The first and third lines share an address with different letter case, IP and interface, and
    // stay separate entries in the order added. The name br-lan-guest-15 has 15 characters, the
    // longest that fits with its terminator.
    ASSERT_EQ(shell("detect_module arp add 02:00:5E:00:00:01 198.51.100.2 br0 && "
                    "detect_module arp add 02:00:5e:00:00:02 198.51.100.254 br-lan-guest-15 && "
                    "detect_module arp add 02:00:5e:00:00:01 203.0.113.9 eth1"),
              0);
    auto expected = make_image<br_arp_table>();
    expected->count = 3;
    expected->entries[0] = arp_entry("02:00:5e:00:00:01", ipv4(198, 51, 100, 2), "br0");
    expected->entries[1] =
        arp_entry("02:00:5e:00:00:02", ipv4(198, 51, 100, 254), "br-lan-guest-15");
    expected->entries[2] = arp_entry("02:00:5e:00:00:01", ipv4(203, 0, 113, 9), "eth1");
    auto table = make_image<br_arp_table>();
    // The buffer is filled with a non-zero byte first, so the comparison also proves that the 253
    // unused entries come back as zeros and not as whatever the caller had there.
    std::memset(table.get(), 0xA5, sizeof(br_arp_table));
    ASSERT_EQ(shared_br_device_detect_get_arp_table(table.get()), 0);
    EXPECT_EQ(std::memcmp(table.get(), expected.get(), sizeof(br_arp_table)), 0);

    // A full table: all 256 entries.
    std::string lines;
    // 10 + i % 90 stays between 10 and 99, so the octet has two digits without padding. Addresses
    // repeat from i = 90 onwards; the IP's last octet, 0 to 255, is what tells the entries apart.
    for (int i = 0; i < 256; ++i)
        lines += "02:00:5e:00:01:" + std::to_string(10 + i % 90) + " 198.18.0." +
                 std::to_string(i) + " br0\n";
    fwtest::write_file("/tmp/arp", lines);
    ASSERT_EQ(shell("detect_module arp load < /tmp/arp"), 0);
    ASSERT_EQ(shared_br_device_detect_get_arp_table(table.get()), 0);
    // Loading replaces the three entries added earlier: the count is 256 and the last entry is the
    // file's last line.
    EXPECT_EQ(table->count, 256);
    EXPECT_EQ(table->entries[255].ip, ipv4(198, 18, 0, 255));
    EXPECT_STREQ(table->entries[255].ifname, "br0");
}

TEST_F(LoadedModule, UserAgentTableComesBackExactly) {
    // The longest agent text that fits: an entry has 134 bytes, 6 for the address and 128 for the
    // text with its terminator.
    const std::string long_agent(127, 'A');
    // The first agent string is quoted for the shell because of its spaces, parentheses and
    // semicolon.
    ASSERT_EQ(shell("detect_module ua add 02:00:5e:00:00:01 'Mozilla/5.0 (X11; Linux x86_64)' && "
                    "detect_module ua add 02:00:5e:00:00:02 " +
                    long_agent),
              0);
    auto expected = make_image<br_user_agent_table>();
    expected->count = 2;
    fwtest::mac_bytes("02:00:5e:00:00:01", expected->entries[0].mac);
    std::strcpy(expected->entries[0].user_agent, "Mozilla/5.0 (X11; Linux x86_64)");
    fwtest::mac_bytes("02:00:5e:00:00:02", expected->entries[1].mac);
    std::strcpy(expected->entries[1].user_agent, long_agent.c_str());
    auto table = make_image<br_user_agent_table>();
    std::memset(table.get(), 0xA5, sizeof(br_user_agent_table));
    ASSERT_EQ(shared_br_device_detect_get_user_agent_table(table.get()), 0);
    EXPECT_EQ(std::memcmp(table.get(), expected.get(), sizeof(br_user_agent_table)), 0);
    // Entry 1 sits right behind entry 0: offset 4 + 134.
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(table.get());
    // Index 143 is the last address byte of the second entry and index 144 the first character of
    // its agent text, so there is no padding between entries.
    EXPECT_EQ(bytes[4 + 134 + 5], 0x02);
    EXPECT_EQ(bytes[4 + 134 + 6], 'A');
}

TEST_F(LoadedModule, CleanEmptiesTheArpTableOnly) {
    ASSERT_EQ(shell("detect_module arp add 02:00:5e:00:00:01 198.51.100.2 br0 && "
                    "detect_module ua add 02:00:5e:00:00:01 agent"),
              0);
    EXPECT_EQ(shared_br_device_detect_clean_arp_table(), 0);
    auto arp = make_image<br_arp_table>();
    // A false count is planted so that the 0 below has to come from the module's reply.
    arp->count = 9;
    ASSERT_EQ(shared_br_device_detect_get_arp_table(arp.get()), 0);
    EXPECT_EQ(arp->count, 0);
    auto agents = make_image<br_user_agent_table>();
    ASSERT_EQ(shared_br_device_detect_get_user_agent_table(agents.get()), 0);
    EXPECT_EQ(agents->count, 1);
    EXPECT_THAT(shell_output("detect_module requests"), testing::HasSubstr("clean_arp_table=1\n"));
}

// The dump functions work on the caller's table alone, so these tests need no loaded module. A
// path sends the text to that file, and a null path sends it to the console.
TEST(DetectionModuleDumps, ArpTable) {
    auto table = make_image<br_arp_table>();
    ASSERT_EQ(shared_br_device_detect_print_arp_table(table.get(), "/tmp/arp.txt"), 0);
    EXPECT_EQ(fwtest::read_file("/tmp/arp.txt"), frame + "\nARP entry count: 0\n" + frame + "\n");

    table->count = 2;
    table->entries[0] = arp_entry("02:00:5E:0A:0B:0C", fwtest::ipv4(198, 51, 100, 2), "br0");
    table->entries[1] = arp_entry("02:00:5e:00:00:02", fwtest::ipv4(203, 0, 113, 200), "");
    // All 16 bytes are filled, so printing has to stop at the field's end instead of looking for a
    // terminator. The second entry has an empty name, and its line simply ends after the tab.
    std::memset(table->entries[0].ifname, 'i', sizeof table->entries[0].ifname);  // no terminator
    ASSERT_EQ(shared_br_device_detect_print_arp_table(table.get(), nullptr), 0);
    EXPECT_EQ(fwtest::console_text(), frame +
                                          "\nARP entry count: 2\n"
                                          "02:00:5e:0a:0b:0c  198.51.100.2\t" +
                                          std::string(16, 'i') +
                                          "\n"
                                          "02:00:5e:00:00:02  203.0.113.200\t\n" +
                                          frame + "\n");

    table->count = 100000;  // a corrupt count prints as given, the lines stop at 256
    ASSERT_EQ(shared_br_device_detect_print_arp_table(table.get(), "/tmp/arp.txt"), 0);
    std::string dump = fwtest::read_file("/tmp/arp.txt");
    EXPECT_THAT(dump, testing::StartsWith(frame + "\nARP entry count: 100000\n"));
    // 256 entry lines plus three more: the two frames and the count line.
    EXPECT_EQ(std::count(dump.begin(), dump.end(), '\n'), 256 + 3);

    // A file that cannot be opened is not reported as an error: the result is still 0.
    EXPECT_EQ(shared_br_device_detect_print_arp_table(table.get(), "/no/such/dir/arp.txt"), 0);
}

TEST(DetectionModuleDumps, UserAgentTable) {
    auto table = make_image<br_user_agent_table>();
    table->count = 1;
    fwtest::mac_bytes("02:00:5E:0A:0B:0C", table->entries[0].mac);
    std::strcpy(table->entries[0].user_agent, "curl/7.88.1");
    ASSERT_EQ(shared_br_device_detect_print_user_agent_table(table.get(), "/tmp/ua.txt"), 0);
    EXPECT_EQ(
        fwtest::read_file("/tmp/ua.txt"),
        frame + "\nHTTP User agent count: 1\n02:00:5e:0a:0b:0c  curl/7.88.1\n" + frame + "\n");
    // As with the ARP dump, an unopenable path gives 0. The empty console shows that the text is
    // not sent there instead.
    EXPECT_EQ(shared_br_device_detect_print_user_agent_table(table.get(), "/no/such/dir/ua.txt"),
              0);
    EXPECT_EQ(fwtest::console_text(), "");
}

// The module loader stand-in, which other parts of the firmware's start sequence use too.
TEST(ModuleLoader, RecordsEveryCallAndTheLoadedSet) {
    // Success leaves a marker named after the module, without directory or .ko suffix. That marker
    // is gone again after rmmod.
    EXPECT_EQ(shell("/sbin/insmod /lib/modules/4.1.52/extra/guster.ko 2>/dev/null"), 0);
    EXPECT_TRUE(fwtest::file_exists("/run/kmod/modules/guster"));
    EXPECT_EQ(shell("/sbin/insmod /lib/modules/4.1.52/extra/guster.ko 2>/dev/null"),
              1);  // loaded already
    // No such module file exists, so this fails with the same status 1 as loading a module twice.
    EXPECT_EQ(shell("/sbin/insmod /lib/modules/4.1.52/extra/missing.ko 2>/dev/null"), 1);
    EXPECT_EQ(shell("/sbin/rmmod guster"), 0);
    EXPECT_FALSE(fwtest::file_exists("/run/kmod/modules/guster"));
    EXPECT_EQ(shell("/sbin/rmmod guster 2>/dev/null"), 1);
    // The log has a line for each call, failed ones included: three insmod and two rmmod, although
    // one of each succeeded.
    EXPECT_EQ(shell_output("cat /run/kmod/log"),
              "insmod /lib/modules/4.1.52/extra/guster.ko\n"
              "insmod /lib/modules/4.1.52/extra/guster.ko\n"
              "insmod /lib/modules/4.1.52/extra/missing.ko\n"
              "rmmod guster\n"
              "rmmod guster\n");
    EXPECT_EQ(shell_output("detect_module status"), "not loaded\n");  // only its own module answers
}

}  // namespace
