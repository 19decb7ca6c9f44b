// SPDX-License-Identifier: MIT
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <climits>
#include <cstring>
#include <utility>
#include <optional>
#include <string>
#include <vector>

#include "fwshared.h"
#include "images.h"
#include "nvram/nvram.h"
#include "sandbox.h"

namespace {

using fwtest::make_image;

// Exercises the known-satellite table, its join flag, and the counts, texts and dumps derived from
// it. The fixture creates one shared memory segment for known satellites and one for attached
// devices; its publish helpers write whole tables through the library, and the tests read the
// outcome back through the library as well. Tests outside the fixture start from missing segments,
// from nvram keys, or from a table passed by pointer. Addresses are compared as six raw bytes, so
// the letter case of the text does not matter.
constexpr int satellite_key = 0x11223347;
constexpr int attached_key = 0x11223344;

// Uses EXPECT because a function that returns a value cannot use ASSERT. If the read fails, the
// test is marked failed but goes on with this zero-initialized table.
br_known_satellite_table read_table() {
    br_known_satellite_table table{};
    EXPECT_EQ(shared_br_device_detect_read_known_satellite_info_from_shared_memory(&table), 0);
    return table;
}

// The vector gives byte-wise == and a readable printout on a mismatch. Calling .data() on the
// returned temporary is fine inside a single call, since the temporary lives until the end of that
// full expression.
std::vector<unsigned char> mac(const char *text) {
    std::vector<unsigned char> bytes(6);
    fwtest::mac_bytes(text, bytes.data());
    return bytes;
}

// Keep n within 0 to 255: two hex digits make 17 characters, which with the terminator fill the
// buffer. n = 15 gives 02:00:00:00:01:0f, but n = 256 would be cut to the same text as n = 16.
std::string nth_mac(int n) {
    char text[18];
    std::snprintf(text, sizeof text, "02:00:00:00:01:%02x", n);
    return text;
}

struct Satellites : testing::Test {
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so no fixture test works on a
        // segment that was not created.
        ASSERT_EQ(wynshm_init(satellite_key, sizeof(br_known_satellite_table)), 0);
        ASSERT_EQ(wynshm_init(attached_key, sizeof(br_device_info_table)), 0);
    }
    // Replaces the attached table with exactly these addresses. The ASSERT leaves only this
    // helper, so a caller carries on after a failed write, though the test is reported as failed.
    void publish_attached(const std::vector<std::string> &macs) {
        // The loop below uses count both as the next index and as the total, so it relies on the
        // image starting with a count of zero.
        auto table = make_image<br_device_info_table>();
        for (const std::string &text : macs)
            fwtest::mac_bytes(text.c_str(), table->devices[table->count++].mac);
        ASSERT_EQ(shared_br_device_detect_write_device_info_table_to_shared_momory(table.get()), 0);
    }
    // Writes the table directly instead of adding addresses one by one, which allows states the
    // add call would not leave behind. The join flag is written as 0.
    void publish_satellites(const std::vector<std::string> &macs,
                            std::optional<int> count_override = {}) {
        br_known_satellite_table table{};
        for (const std::string &text : macs)
            fwtest::mac_bytes(text.c_str(), table.satellites[table.count++]);
        // Applied after the slots are filled, so the stored count can disagree with them: one
        // address with an override of 0 leaves slot 0 filled behind a count of 0. The optional
        // keeps that override distinct from no override.
        if (count_override) table.count = *count_override;
        ASSERT_EQ(shared_br_device_detect_write_known_satellite_info_to_shared_memory(&table), 0);
    }
};

TEST_F(Satellites, FreshSegmentKnowsNoSatellite) {
    EXPECT_EQ(shared_br_device_detect_is_satellite_join(), 0);
    // An unused slot in a zeroed table holds these same six bytes, so a lookup that went past
    // count would wrongly find this address.
    EXPECT_EQ(shared_br_device_detect_is_satellite_mac(mac("00:00:00:00:00:00").data()), 0);
    EXPECT_EQ(shared_br_device_detect_get_attached_satellite_count(), 0);
    EXPECT_EQ(shared_br_device_detect_get_attached_device_count(), 0);
}

TEST_F(Satellites, KnownAddressInEitherCaseChangesNothingNotEvenAResetFlag) {
    // The first add of an unknown address must both store it and raise the join flag; the rest of
    // the test depends on this state.
    ASSERT_EQ(
        shared_br_device_detect_set_known_satellite_info_to_shared_memory("00:1A:2B:3D:4E:5F"), 0);
    br_known_satellite_table table = read_table();
    EXPECT_EQ(table.count, 1);
    EXPECT_EQ(table.join_flag, 1);
    EXPECT_EQ(std::vector<unsigned char>(table.satellites[0], table.satellites[0] + 6),
              mac("00:1A:2B:3D:4E:5F"));
    EXPECT_EQ(shared_br_device_detect_is_satellite_join(), 1);
    EXPECT_EQ(shared_br_device_detect_is_satellite_join(), 1);  // asking does not clear it
    EXPECT_EQ(shared_br_device_detect_is_satellite_mac(mac("00:1a:2b:3d:4e:5f").data()), 1);

    // Clears the flag so that the adds below can show they do not raise it. Without this step it
    // would still be 1 from the first add.
    ASSERT_EQ(shared_br_device_detect_reset_satellite_join_flag(), 0);
    EXPECT_EQ(shared_br_device_detect_is_satellite_join(), 0);
    ASSERT_EQ(
        shared_br_device_detect_set_known_satellite_info_to_shared_memory("00:1a:2b:3d:4e:5f"), 0);
    // A first group of one digit still names the same address, so the match has to be on the
    // parsed bytes rather than on the text.
    ASSERT_EQ(shared_br_device_detect_set_known_satellite_info_to_shared_memory("0:1a:2b:3d:4e:5f"),
              0);
    table = read_table();
    EXPECT_EQ(table.count, 1);
    EXPECT_EQ(table.join_flag, 0);

    // Differs from the stored address in the last byte only, which is enough to make it new: the
    // count goes to 2 and the flag is raised again.
    ASSERT_EQ(
        shared_br_device_detect_set_known_satellite_info_to_shared_memory("00:1A:2B:3D:4E:60"), 0);
    EXPECT_EQ(read_table().count, 2);
    EXPECT_EQ(shared_br_device_detect_is_satellite_join(), 1);
}

TEST_F(Satellites, SeventeenthAddressStartsTheTableAgain) {
    // Fills the slots in order, nth_mac(0) in slot 0 up to nth_mac(15) in slot 15, which brings
    // the table to its limit without a restart.
    for (int i = 0; i < 16; ++i)
        ASSERT_EQ(
            shared_br_device_detect_set_known_satellite_info_to_shared_memory(nth_mac(i).c_str()),
            0);
    br_known_satellite_table full = read_table();
    EXPECT_EQ(full.count, 16);
    EXPECT_EQ(std::vector<unsigned char>(full.satellites[15], full.satellites[15] + 6),
              mac(nth_mac(15).c_str()));
    shared_br_device_detect_reset_satellite_join_flag();
    // The table is full here, so this holds only if the search for a known address comes before
    // the check for a free slot.
    ASSERT_EQ(shared_br_device_detect_set_known_satellite_info_to_shared_memory(nth_mac(0).c_str()),
              0);
    EXPECT_EQ(read_table().count, 16);  // known: no reset

    ASSERT_EQ(
        shared_br_device_detect_set_known_satellite_info_to_shared_memory(nth_mac(16).c_str()), 0);
    br_known_satellite_table table = read_table();
    // Built from zero, so the comparison of the whole struct also requires slots 1 to 15 to be
    // cleared, not just hidden behind a count of 1.
    br_known_satellite_table expected{};
    expected.count = 1;
    expected.join_flag = 1;
    fwtest::mac_bytes(nth_mac(16).c_str(), expected.satellites[0]);
    EXPECT_EQ(std::memcmp(&table, &expected, sizeof table), 0);
    // This address sat in slot 3 before the restart and must no longer be recognized.
    EXPECT_EQ(shared_br_device_detect_is_satellite_mac(mac(nth_mac(3).c_str()).data()), 0);
}

TEST_F(Satellites, CountNoAddCouldLeaveIsTreatedAsFull) {
    // These lie outside the 0 to 16 that adding can produce: one below, one just above, and one
    // far above, where using the count as an index would leave the table.
    for (int count : {-1, 17, 1000000}) {
        // Published anew in each round, because the add in the round before leaves a valid count
        // of 1.
        publish_satellites({nth_mac(1)}, count);
        ASSERT_EQ(
            shared_br_device_detect_set_known_satellite_info_to_shared_memory(nth_mac(2).c_str()),
            0)
            << count;
        br_known_satellite_table table = read_table();
        EXPECT_EQ(table.count, 1) << count;
        // The new address has taken slot 0 from nth_mac(1), so the table was restarted and not
        // appended to.
        EXPECT_EQ(std::vector<unsigned char>(table.satellites[0], table.satellites[0] + 6),
                  mac(nth_mac(2).c_str()));
    }
}

TEST_F(Satellites, TextThatIsNoMacIsRefusedWithoutAChange) {
    publish_satellites({nth_mac(1)});
    br_known_satellite_table before = read_table();
    // In order: empty text, no hex groups, five groups, a digit outside hex, seven groups, no
    // separators, and a leading space.
    for (const char *text : {"", "garbage", "00:1A:2B:3D:4E", "00:1A:2B:3D:4E:5G",
                             "00:1A:2B:3D:4E:5F:00", "001A2B3D4E5F", " 00:1A:2B:3D:4E:5F"}) {
        EXPECT_EQ(shared_br_device_detect_set_known_satellite_info_to_shared_memory(text), -1)
            << text;
    }
    EXPECT_EQ(shared_br_device_detect_set_known_satellite_info_to_shared_memory(nullptr), -1);
    br_known_satellite_table after = read_table();
    // Compares count, join flag and slots together, so a refused text may not even raise the flag.
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
}

TEST_F(Satellites, JoinTestAsksForExactlyOne) {
    // Only the first pair names its type; the braced ones after it take the same type. The values
    // 2 and -1 separate a test for exactly 1 from a test for nonzero.
    for (auto [flag, expected] : {std::pair{2, 0}, {1, 1}, {-1, 0}, {0, 0}}) {
        br_known_satellite_table table{};
        table.join_flag = flag;
        shared_br_device_detect_write_known_satellite_info_to_shared_memory(&table);
        EXPECT_EQ(shared_br_device_detect_is_satellite_join(), expected) << flag;
    }
    br_known_satellite_table table{};
    // A flag of 2 does not read as joined, yet the reset must still bring it to 0. The count of 1
    // is there to show that the other fields survive.
    table.join_flag = 2;
    table.count = 1;
    shared_br_device_detect_write_known_satellite_info_to_shared_memory(&table);
    shared_br_device_detect_reset_satellite_join_flag();
    br_known_satellite_table reset = read_table();
    table.join_flag = 0;
    EXPECT_EQ(std::memcmp(&table, &reset, sizeof table), 0);  // only the flag changed
}

TEST_F(Satellites, CountsSplitTheAttachedTable) {
    // Satellites are counted per attached entry: with 5, 5 and 6 attached and 6, 5 and 7 known,
    // the result is 3, since the repeated 5 counts twice and the unattached 7 adds nothing. A slot
    // behind a count of 0 matches nothing.
    struct {
        std::vector<std::string> attached, satellites;
        int satellite_count;
        std::optional<int> count_override;
    } cases[] = {
        {{"02:00:00:00:00:01", "02:00:00:00:00:02", nth_mac(5)}, {nth_mac(5)}, 1, {}},
        {{"02:00:00:00:00:01", "02:00:00:00:00:02", nth_mac(5)}, {}, 0, {}},
        {{"02:00:00:00:00:01", "02:00:00:00:00:02", nth_mac(5)},
         {nth_mac(5)},
         0,
         0},  // entry behind count
        {{nth_mac(5), nth_mac(5), nth_mac(6)}, {nth_mac(6), nth_mac(5), nth_mac(7)}, 3, {}},
        {{}, {nth_mac(5)}, 0, {}},
        {{nth_mac(1), nth_mac(2)}, {nth_mac(2)}, 1, 99},  // corrupt count: the 16 slots are walked
    };
    for (auto &c : cases) {
        publish_attached(c.attached);
        publish_satellites(c.satellites, c.count_override);
        int satellites = shared_br_device_detect_get_attached_satellite_count();
        int devices = shared_br_device_detect_get_attached_device_count();
        EXPECT_EQ(satellites, c.satellite_count) << c.attached.size() << " " << c.satellites.size();
        // Each attached entry must fall on exactly one side: three attached with one known
        // satellite leave two devices.
        EXPECT_EQ(satellites + devices, static_cast<int>(c.attached.size()));
    }
}

// Uses no fixture, because the first half needs both segments to be absent.
TEST(SatellitesMissing, SegmentThatCannotBeAttached) {
    br_known_satellite_table table{};
    EXPECT_EQ(shared_br_device_detect_read_known_satellite_info_from_shared_memory(&table), -1);
    EXPECT_EQ(shared_br_device_detect_write_known_satellite_info_to_shared_memory(&table), -1);
    EXPECT_EQ(
        shared_br_device_detect_set_known_satellite_info_to_shared_memory("00:1A:2B:3D:4E:5F"), -1);
    EXPECT_EQ(shared_br_device_detect_reset_satellite_join_flag(), -1);
    // Taken once after the four failing calls, so the loop checks that each message is present but
    // not their order. The number in parentheses is matched as any digits, which keeps the pattern
    // independent of its value.
    std::string console = fwtest::console_text();
    for (const char *function :
         {"read_known_satellite_info_from_shared_memory",
          "write_known_satellite_info_to_shared_memory",
          "set_known_satellite_info_to_shared_memory", "reset_satellite_join_flag"})
        EXPECT_THAT(console,
                    testing::ContainsRegex(
                        std::string("\\*\\*\\*\\*shared_br_device_detect_") + function +
                        "\\([0-9]+\\):Attach WYNSHM_KNOWN_SATELLITE shared memory failed!!\n"));
    // The queries answer 0 when the segment is missing, unlike the read and write calls above,
    // which report -1.
    EXPECT_EQ(shared_br_device_detect_is_satellite_join(), 0);
    EXPECT_EQ(shared_br_device_detect_is_satellite_mac(mac("00:1A:2B:3D:4E:5F").data()), 0);
    EXPECT_EQ(shared_br_device_detect_get_attached_device_count(), 0);  // no attached table either

    ASSERT_EQ(wynshm_init(attached_key, sizeof(br_device_info_table)), 0);
    auto attached = make_image<br_device_info_table>();
    // Only the count is set. With no satellite table to compare against, both entries must be
    // counted as devices.
    attached->count = 2;
    shared_br_device_detect_write_device_info_table_to_shared_momory(attached.get());
    EXPECT_EQ(shared_br_device_detect_get_attached_device_count(), 2);
    EXPECT_EQ(shared_br_device_detect_get_attached_satellite_count(), 0);
}

void set_nvram(const char *key, const char *value) {
    ASSERT_EQ(tolmNvramConfig_set(key, value), 0);
}

// Fills the buffer with X first, so that every byte the call writes can be told from those it
// leaves alone. It must write exactly 32 bytes: for "wired", the text takes bytes 0 to 4, bytes 5
// to 31 are zero, and byte 32 is still X.
std::string connection_type(const char *ip) {
    char type[40];
    std::memset(type, 'X', sizeof type);
    EXPECT_EQ(shared_br_device_detect_get_satellite_connection_type_by_ip(inet_addr(ip), type), 0);
    for (size_t i = std::strlen(type); i < 32; ++i) EXPECT_EQ(type[i], '\0') << ip << " byte " << i;
    EXPECT_EQ(type[32], 'X');
    return type;
}

int hop_count(const char *ip) {
    return shared_br_device_detect_get_satellite_hop_count_by_ip(inet_addr(ip));
}

TEST(SatelliteNvram, NothingKnownGivesTheDefaults) {
    EXPECT_EQ(connection_type("198.51.100.2"), "5GHz Wireless");
    EXPECT_EQ(hop_count("198.51.100.2"), 1);
    // None of these texts is a positive count, so entry 0 must be ignored. Its values differ from
    // the defaults on purpose: if it were read, the answers would be "wired" and 4.
    for (const char *count : {"", "0", "-3", "none"}) {
        set_nvram("soapc_sat_access_count", count);
        set_nvram("soapc_sat_0_ip", "198.51.100.2");
        set_nvram("soapc_sat_0_uplink_type", "0");
        set_nvram("soapc_sat_0_hop_count", "4");
        EXPECT_EQ(connection_type("198.51.100.2"), "5GHz Wireless") << count;
        EXPECT_EQ(hop_count("198.51.100.2"), 1) << count;
    }
}

TEST(SatelliteNvram, EntriesDecideByAddressAndTheLastMatchWins) {
    // A matching entry reads as wireless for the uplink "1"; "0", empty text and "11" all read as
    // wired. Hop texts without a number, "x" and empty, become 0 rather than the default of 1.
    struct entry {
        const char *ip, *uplink, *hops;
    } entries[] = {
        {"198.51.100.2", "1", "2"},  {"198.51.100.3", "0", "x"}, {"198.51.100.4", "", ""},
        {"198.51.100.5", "11", "7"}, {"198.51.100.6", "0", "2"}, {"198.51.100.6", "1", "3"},
        {"198.51.100.7x", "0", "9"}, {"198.51.100.8", "0", "9"},
    };
    for (int i = 0; i < 8; ++i) {
        std::string prefix = std::string("soapc_sat_").append(std::to_string(i)).append("_");
        set_nvram((prefix + "ip").c_str(), entries[i].ip);
        set_nvram((prefix + "uplink_type").c_str(), entries[i].uplink);
        set_nvram((prefix + "hop_count").c_str(), entries[i].hops);
    }
    set_nvram("soapc_sat_access_count", "7");  // the entry at index 7 is not read
    // Address .6 is stored at indexes 4 and 5, and the later one decides, giving wireless and 3.
    // The stored text ending in 7x does not match .7, so that address gets the defaults, as do .8
    // behind the count and .9 with no entry.
    struct {
        const char *ip;
        const char *type;
        int hops;
    } cases[] = {
        {"198.51.100.2", "5GHz Wireless", 2}, {"198.51.100.3", "wired", 0},
        {"198.51.100.4", "wired", 0},         {"198.51.100.5", "wired", 7},
        {"198.51.100.6", "5GHz Wireless", 3}, {"198.51.100.7", "5GHz Wireless", 1},
        {"198.51.100.8", "5GHz Wireless", 1}, {"198.51.100.9", "5GHz Wireless", 1},
    };
    for (auto &c : cases) {
        EXPECT_EQ(connection_type(c.ip), c.type) << c.ip;
        EXPECT_EQ(hop_count(c.ip), c.hops) << c.ip;
    }
    // The argument is in network byte order: the same address as a host-order number is another
    // one.
    EXPECT_EQ(shared_br_device_detect_get_satellite_hop_count_by_ip(fwtest::ipv4(198, 51, 100, 2)),
              1);
    // A null output buffer is accepted and still gives 0, even for an address that has an entry.
    EXPECT_EQ(shared_br_device_detect_get_satellite_connection_type_by_ip(inet_addr("198.51.100.3"),
                                                                          nullptr),
              0);
}

TEST(SatelliteNvram, CountIsCappedAtTheTablesSixteenSatellites) {
    // Entries 0 to 15 are read; an entry beyond them is not, however large the stored count.
    set_nvram("soapc_sat_15_ip", "198.51.100.15");
    set_nvram("soapc_sat_15_hop_count", "4");
    set_nvram("soapc_sat_16_ip", "198.51.100.16");
    // Entry 16 would read as "wired" with 5 hops, so the default answers below show that it was
    // not used.
    set_nvram("soapc_sat_16_uplink_type", "0");
    set_nvram("soapc_sat_16_hop_count", "5");
    // The last two are the largest int and a number beyond it; both must end at the same cap of 16
    // as the plain 17.
    for (const char *count : {"17", "1000000", "2147483647", "99999999999"}) {
        set_nvram("soapc_sat_access_count", count);
        EXPECT_EQ(hop_count("198.51.100.15"), 4) << count;
        EXPECT_EQ(hop_count("198.51.100.16"), 1) << count;
        EXPECT_EQ(connection_type("198.51.100.16"), "5GHz Wireless") << count;
    }
}

TEST(SatelliteDump, ListsTheValidEntriesInLowerCase) {
    br_known_satellite_table table{};
    table.join_flag = 1;
    fwtest::mac_bytes("00:1A:2B:3D:4E:5F", table.satellites[table.count++]);
    fwtest::mac_bytes("AA:BB:CC:DD:EE:FF", table.satellites[table.count++]);
    const std::string frame(67, '=');
    // The two spaces after each address are part of the format, and the stored count stands above
    // the rows.
    const std::string expected =
        frame + "\nKnown satellite count: 2\n00:1a:2b:3d:4e:5f  \naa:bb:cc:dd:ee:ff  \n" + frame +
        "\n";
    // A null path sends the dump to the console, while a path sends the same text to that file.
    EXPECT_EQ(shared_br_device_detect_print_known_satellite_table(&table, nullptr), 0);
    EXPECT_EQ(fwtest::console_text(), expected);
    EXPECT_EQ(shared_br_device_detect_print_known_satellite_table(&table, "/tmp/satellites.txt"),
              0);
    EXPECT_EQ(fwtest::read_file("/tmp/satellites.txt"), expected);

    table.count = 40;  // the walk stops at the 16 slots
    EXPECT_EQ(shared_br_device_detect_print_known_satellite_table(&table, "/tmp/satellites.txt"),
              0);
    std::string dump = fwtest::read_file("/tmp/satellites.txt");
    EXPECT_THAT(dump, testing::StartsWith(frame + "\nKnown satellite count: 40\n"));
    // Two lines of heading (frame and count), sixteen rows and the closing frame make 19 line
    // ends, although the heading still shows the stored 40.
    EXPECT_EQ(std::count(dump.begin(), dump.end(), '\n'), 2 + 16 + 1);
    // A file that cannot be opened is not reported: the result is still 0.
    EXPECT_EQ(shared_br_device_detect_print_known_satellite_table(&table, "/no/such/dir/x"), 0);
}

// A hop count beyond int's range is held at its end; the end itself is kept.
TEST(SatelliteNvram, HopCountsAreHeldAtTheEndsOfIntsRange) {
    set_nvram("soapc_sat_access_count", "1");
    set_nvram("soapc_sat_0_ip", "198.51.100.2");
    // Each limit is paired with the number one past it, which would change sign if it wrapped:
    // 2147483648 must give INT_MAX, not INT_MIN.
    for (const auto &[stored, hops] :
         std::vector<std::pair<const char *, int>>{{"2147483647", INT_MAX},
                                                   {"2147483648", INT_MAX},
                                                   {"-2147483648", INT_MIN},
                                                   {"-2147483649", INT_MIN}}) {
        set_nvram("soapc_sat_0_hop_count", stored);
        EXPECT_EQ(hop_count("198.51.100.2"), hops) << stored;
    }
}

}  // namespace
