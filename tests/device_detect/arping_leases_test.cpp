// SPDX-License-Identifier: MIT
// The lease table read from the DHCP server's file alone, and the dump of a candidate table.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "fwshared.h"
#include "images.h"
#include "sandbox.h"
#include "virtual_lan.h"

namespace {

using fwlan::lease;

// Each test that reads this path writes it first, so no test depends on leases left there by
// another.
constexpr const char *lease_path = "/tmp/udhcpd.leases";

// Puts n into the last two bytes, high byte first, so numbers up to 65535 give distinct addresses:
// 255 ends in 00:ff and 256 in 01:00. The buffer holds exactly the 17 characters and the NUL.
std::string mac_of(int n) {
    char text[18];
    std::snprintf(text, sizeof text, "02:00:00:00:%02x:%02x", n >> 8, n & 0xFF);
    return text;
}

TEST(LeaseTable, TakesEveryDeviceOnceWithItsLatestLease) {
    fwtest::write_file(lease_path,
                       fwlan::lease_file({{"02:00:00:00:00:0a", "198.51.100.10", "alpha"},
                                           {"02:00:00:00:00:14", "198.51.100.20", "beta"},
                                           {"02:00:00:00:00:0A", "198.51.100.11", "alpha-renewed"},
                                           {"02:00:00:00:00:1e", "198.51.100.30", ""}}));
    auto table = fwtest::make_image<br_arping_candidate_table>();
    // The non-zero fill makes any byte the call fails to write show up in the comparisons below.
    std::memset(table.get(), 0x5A, sizeof *table);  // everything is rewritten

    ASSERT_EQ(shared_br_device_detect_get_dhcp_lease(table.get(), lease_path), 0);

    // Four records give three devices, because the first and third differ only in the case of a
    // hex digit and count as one MAC.
    ASSERT_EQ(table->count, 3);
    unsigned char mac[6];
    fwtest::mac_bytes("02:00:00:00:00:0a", mac);
    EXPECT_EQ(std::memcmp(table->entries[0].mac, mac, 6), 0);
    // The later lease replaces address and name in the slot the device already has, so alpha stays
    // at index 0 and beta at index 1.
    EXPECT_EQ(table->entries[0].ip, fwtest::ipv4(198, 51, 100, 11));
    EXPECT_STREQ(table->entries[0].name, "alpha-renewed");
    EXPECT_EQ(table->entries[1].ip, fwtest::ipv4(198, 51, 100, 20));
    EXPECT_STREQ(table->entries[1].name, "beta");
    EXPECT_EQ(table->entries[2].ip, fwtest::ipv4(198, 51, 100, 30));
    EXPECT_STREQ(table->entries[2].name, "");
    auto zero = fwtest::make_image<br_arping_candidate_table>();
    // Entries 3 to 255 must match a fresh image, so none of the 0x5A fill survives behind the used
    // ones.
    EXPECT_EQ(std::memcmp(&table->entries[3], &zero->entries[3], sizeof(br_arping_candidate) * 253),
              0);
    EXPECT_EQ(std::memcmp(table->entries[0].reserved_6, "\0\0", 2), 0);
}

TEST(LeaseTable, HostNamesAreCutToThirtyTwoCharactersWithinTheirField) {
    // A name filling all 64 bytes has no NUL; the record after it must not leak in.
    const std::string full(64, 'F');
    // The lengths sit around the limit: 64 fills the file's field, 33 is one too long and 32 fits
    // exactly.
    fwtest::write_file(
        lease_path,
        fwlan::lease_file({{"02:00:00:00:00:01", "198.51.100.1", full},
                            {"02:00:00:00:00:02", "198.51.100.2", std::string(33, 'x')},
                            {"02:00:00:00:00:03", "198.51.100.3", std::string(32, 'y')}}));
    auto table = fwtest::make_image<br_arping_candidate_table>();
    ASSERT_EQ(shared_br_device_detect_get_dhcp_lease(table.get(), lease_path), 0);
    ASSERT_EQ(table->count, 3);
    // Building a string from the field stops at its first NUL, so this also checks that the name
    // is terminated right after character 32.
    EXPECT_EQ(std::string(table->entries[0].name), std::string(32, 'F'));
    EXPECT_EQ(std::string(table->entries[1].name), std::string(32, 'x'));
    EXPECT_EQ(std::string(table->entries[2].name), std::string(32, 'y'));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(std::memcmp(table->entries[i].name + 32, "\0\0\0\0", 4), 0) << i;
}

TEST(LeaseTable, KeepsTheFirst256DevicesAndIgnoresATruncatedRecord) {
    std::vector<lease> leases;
    for (int n = 0; n < 300; ++n)
        leases.push_back({mac_of(n), "198.18.1." + std::to_string(n % 250), "h"});
    fwtest::write_file(lease_path, fwlan::lease_file(leases));
    auto table = fwtest::make_image<br_arping_candidate_table>();
    ASSERT_EQ(shared_br_device_detect_get_dhcp_lease(table.get(), lease_path), 0);
    EXPECT_EQ(table->count, 256);
    unsigned char mac[6];
    // Device 255 in the last slot shows that the earliest devices are kept and numbers 256 to 299
    // are dropped.
    fwtest::mac_bytes(mac_of(255).c_str(), mac);
    EXPECT_EQ(std::memcmp(table->entries[255].mac, mac, 6), 0);

    // A file cut inside its second record gives the first one only.
    std::string content =
        fwlan::lease_record({"02:00:00:00:00:01", "198.51.100.1", "one"}) +
        fwlan::lease_record({"02:00:00:00:00:02", "198.51.100.2", "two"}).substr(0, 50);
    fwtest::write_file(lease_path, content);
    // The table still holds 256 entries from the read above, so a count of 1 also shows that each
    // read starts over instead of appending.
    ASSERT_EQ(shared_br_device_detect_get_dhcp_lease(table.get(), lease_path), 0);
    EXPECT_EQ(table->count, 1);
    EXPECT_STREQ(table->entries[0].name, "one");
}

TEST(LeaseTable, MissingFileGivesAnEmptyTable) {
    auto table = fwtest::make_image<br_arping_candidate_table>();
    std::memset(table.get(), 0x5A, sizeof *table);
    // A file that cannot be found counts as no leases, not as an error: the result is 0 and the
    // whole table, count included, is cleared.
    ASSERT_EQ(shared_br_device_detect_get_dhcp_lease(table.get(), "/tmp/no-such-leases"), 0);
    auto zero = fwtest::make_image<br_arping_candidate_table>();
    EXPECT_EQ(std::memcmp(table.get(), zero.get(), sizeof *table), 0);
    // A null path is accepted in the same way.
    EXPECT_EQ(shared_br_device_detect_get_dhcp_lease(table.get(), nullptr), 0);
    EXPECT_EQ(table->count, 0);
}

TEST(CandidateDump, ListsEveryEntryBetweenTheFrameLines) {
    auto table = fwtest::make_image<br_arping_candidate_table>();
    table->count = 2;
    fwtest::mac_bytes("02:AB:00:00:00:0A", table->entries[0].mac);
    table->entries[0].ip = fwtest::ipv4(198, 51, 100, 10);
    std::strcpy(table->entries[0].name, "alpha");
    // This entry's ip is left unset, which the dump prints as 0.0.0.0.
    fwtest::mac_bytes("02:00:00:00:00:14", table->entries[1].mac);
    std::memset(table->entries[1].name, 'n',
                sizeof table->entries[1].name);  // no NUL: printed bounded
    const std::string frame(67, '=');
    // The MAC comes out in lower case although it was given as 02:AB, and the unterminated name
    // ends after the 36 bytes of its field.
    const std::string expected =
        frame + "\nARPING candidate count: 2\n" + "02:ab:00:00:00:0a  198.51.100.10\talpha\n" +
        "02:00:00:00:00:14  0.0.0.0\t" + std::string(36, 'n') + "\n" + frame + "\n";

    ASSERT_EQ(shared_br_device_detect_print_device_dhcp_table(table.get(), "/tmp/dump.txt"), 0);
    EXPECT_EQ(fwtest::read_file("/tmp/dump.txt"), expected);

    fwtest::clear_console();
    // With a null path the same text goes to the console, which was cleared first so that only
    // this dump is compared.
    ASSERT_EQ(shared_br_device_detect_print_device_dhcp_table(table.get(), nullptr), 0);
    EXPECT_EQ(fwtest::console_text(), expected);

    table->count = 0;
    // An empty table still prints the header and both frame lines. The path is the one used
    // before, so the exact match also shows that the older dump is replaced.
    ASSERT_EQ(shared_br_device_detect_print_device_dhcp_table(table.get(), "/tmp/dump.txt"), 0);
    EXPECT_EQ(fwtest::read_file("/tmp/dump.txt"),
              frame + "\nARPING candidate count: 0\n" + frame + "\n");
    // A dump file that cannot be created does not make the call fail.
    EXPECT_EQ(shared_br_device_detect_print_device_dhcp_table(table.get(), "/tmp/no/such/dir/dump"),
              0);
}

}  // namespace
