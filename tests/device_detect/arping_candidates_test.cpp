// SPDX-License-Identifier: MIT
// The candidate table from its three sources: the module's ARP table, the lease file and the
// kernel's ARP cache on the LAN interface.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "arping_support.h"
#include "fwshared.h"
#include "images.h"
#include "nvram/nvram.h"
#include "sandbox.h"
#include "virtual_lan.h"

namespace {

using fwlan::lease;
using fwlan::virtual_lan;

// Checks how the candidate table is merged: which source comes first, what counts as a duplicate,
// what happens when the table is full or a source is missing, and which interface names are
// accepted. A test prepares the module entries, the lease file and the kernel's neighbours, makes
// the call, then turns the table into text with entries_of and compares whole lists. Tests on the
// CandidateTable fixture start with the module and the daemon's directory ready; those named
// CandidateTableSources start without them and add what they need.
constexpr const char *lease_path = "/tmp/udhcpd.leases";
// The call writes the ARP cache lines it used here, as address and MAC. Tests delete the file
// before a call and take its presence afterwards as the sign that the shell pipeline ran.
constexpr const char *listing_path = "/tmp/device_detect/lan_arping_candidates";

struct expected_entry {
    std::string mac, ip, name;
    bool operator==(const expected_entry &) const = default;
};

std::ostream &operator<<(std::ostream &out, const expected_entry &e) {
    return out << "{" << e.mac << " " << e.ip << " \"" << e.name << "\"}";
}

// The second loop limit keeps a wrong count in the table from leading the helper past the last
// entry.
std::vector<expected_entry> entries_of(const br_arping_candidate_table &table) {
    std::vector<expected_entry> list;
    for (int i = 0; i < table.count && i < BR_ARPING_CANDIDATE_MAX; ++i) {
        const br_arping_candidate &c = table.entries[i];
        char mac[18], ip[16];
        std::snprintf(mac, sizeof mac, "%02x:%02x:%02x:%02x:%02x:%02x", c.mac[0], c.mac[1],
                      c.mac[2], c.mac[3], c.mac[4], c.mac[5]);
        // The first octet sits in the top byte of the number: 0xC6336415 gives 198.51.100.21.
        std::snprintf(ip, sizeof ip, "%u.%u.%u.%u", c.ip >> 24, (c.ip >> 16) & 255,
                      (c.ip >> 8) & 255, c.ip & 255);
        // strnlen stops at the end of the field, so a name that fills it without a terminator is
        // still read correctly.
        list.push_back({mac, ip, std::string(c.name, strnlen(c.name, sizeof c.name))});
    }
    return list;
}

// The group keeps module and lease addresses apart, and n is spread over two bytes so that it can
// pass 255: mac_of(2, 299) gives 02:00:00:02:01:2b.
std::string mac_of(int group, int n) {
    char text[18];
    std::snprintf(text, sizeof text, "02:00:00:%02x:%02x:%02x", group, n >> 8, n & 0xFF);
    return text;
}

// The module loaded and the segments made, as by the detection start-up; the daemon's directory.
struct CandidateTable : testing::Test {
    void SetUp() override {
        // When this fails, GoogleTest skips the test body, so no test runs on segments that were
        // not made.
        ASSERT_EQ(shared_br_device_detect_init(), 0);
        // The cache listing is written into this directory; without it the ARP cache adds nothing
        // to the table.
        fwtest::make_dirs("/tmp/device_detect");
    }

    static void module_arp_table(const std::vector<std::pair<std::string, std::string>> &entries) {
        std::string lines;
        for (const auto &[mac, ip] : entries) lines += mac + " " + ip + " br0\n";
        fwtest::write_file("/tmp/module_arp", lines);
        // The ASSERT needs a function that returns void, and on failure it leaves only this
        // helper, not the test that called it.
        ASSERT_EQ(fwtest::shell("detect_module arp load < /tmp/module_arp"), 0);
    }

    fwtest::image<br_arping_candidate_table> table =
        fwtest::make_image<br_arping_candidate_table>();
};

TEST_F(CandidateTable, ModuleEntriesThenLeaseOnlyDevicesThenCacheOnlyAddresses) {
    virtual_lan lan("198.51.100.1/24");
    module_arp_table(
        {{"02:00:00:00:00:a1", "198.51.100.21"}, {"02:00:00:00:00:b2", "198.51.100.22"}});
    // The lease addresses of a1 and b2 differ from the module's on purpose, to show which source
    // wins. B2 in capitals must still find the module's b2, and the second lease of a1 replaces
    // the name given by the first.
    fwtest::write_file(lease_path,
                       fwlan::lease_file({
                           {"02:00:00:00:00:a1", "198.51.100.91", "first"},
                           {"02:00:00:00:00:B2", "198.51.100.92", "bee"},
                           {"02:00:00:00:00:c3", "198.51.100.33", "sea"},
                           {"02:00:00:00:00:a1", "198.51.100.91", ""},  // renamed to nothing
                       }));
    // Already in the table by address (with another MAC): nothing added.
    ASSERT_TRUE(lan.set_neighbour("198.51.100.22", "02:00:00:00:00:ee"));
    ASSERT_TRUE(lan.set_neighbour("198.51.100.44", "02:00:00:00:00:d4"));
    // Linux shows a stale neighbour with flags 0x2 like a reachable one, so it has to be taken.
    ASSERT_TRUE(lan.set_neighbour("198.51.100.45", "02:00:00:00:00:e5", "stale"));
    ASSERT_TRUE(lan.set_neighbour("198.51.100.46", "02:00:00:00:00:f6", "permanent"));  // flags 0x6
    // A neighbour on a second interface, which must not reach a table built for br0.
    virtual_lan other("203.0.113.1/24", "02:00:5e:00:02:01", "lan1");
    ASSERT_TRUE(other.set_neighbour("203.0.113.7", "02:00:00:00:00:07"));
    // Filled with a non-zero byte so that whatever the call leaves unwritten shows up in the
    // comparisons below.
    std::memset(table.get(), 0x5A, sizeof *table);

    ASSERT_EQ(shared_br_device_detect_create_arping_candidate_table(table.get(), "br0", lease_path),
              0);

    std::vector<expected_entry> expected = {
        {"02:00:00:00:00:a1", "198.51.100.21", ""},
        {"02:00:00:00:00:b2", "198.51.100.22", "bee"},  // the lease names it, its address stays
        {"02:00:00:00:00:c3", "0.0.0.0", "sea"},        // only the lease knows it
    };
    // The kernel decides the order of its cache, so the expected tail of the table and the listing
    // are both derived from the cache as it stands.
    const std::vector<fwtest::arp_cache_entry> cache = fwtest::arp_cache();
    std::string listing;
    for (const fwtest::arp_cache_entry &entry : cache) {
        // Flags 0x2 mark a complete entry. The permanent one carries 0x6 and is left out, as the
        // comparison is with the exact text.
        if (entry.device != "br0" || entry.flags != "0x2") continue;
        listing += entry.ip + " " + entry.mac + "\n";
        if (entry.ip != "198.51.100.22") expected.push_back({entry.mac, entry.ip, ""});
    }
    EXPECT_EQ(entries_of(*table), expected);
    // Guards against an empty cache, with which the comparison above would pass too easily: 3
    // entries from module and leases plus .44 and .45 make 5.
    EXPECT_EQ(expected.size(), 5u);
    EXPECT_EQ(fwtest::read_file(listing_path), listing);
    auto zero = fwtest::make_image<br_arping_candidate_table>();
    // The 251 entries after the first 5 of 256 must be all zero, with none of the filler left.
    EXPECT_EQ(std::memcmp(&table->entries[5], &zero->entries[5], sizeof(br_arping_candidate) * 251),
              0);
}

TEST_F(CandidateTable, MoreThan256LeaseDevicesFillTheTableAndTheCacheAddsNothing) {
    virtual_lan lan("198.51.100.1/24");
    std::vector<std::pair<std::string, std::string>> module;
    for (int n = 0; n < 10; ++n)
        module.push_back(
            {mac_of(1, n), std::string("198.51.100.").append(std::to_string(100 + n))});
    module_arp_table(module);
    std::vector<lease> leases;
    // The leases share one address, so they stay separate entries only because leases are matched
    // by MAC.
    for (int n = 0; n < 300; ++n)
        leases.push_back({mac_of(2, n), "198.18.1.1", "lease" + std::to_string(n)});
    fwtest::write_file(lease_path, fwlan::lease_file(leases));
    // A neighbour that would be added if there were room left.
    ASSERT_TRUE(lan.set_neighbour("198.51.100.44", "02:00:00:00:00:d4"));

    ASSERT_EQ(shared_br_device_detect_create_arping_candidate_table(table.get(), "br0", lease_path),
              0);

    // The 10 module entries leave room for 246 leases, lease0 to lease245. The other 54 are
    // dropped without an error.
    ASSERT_EQ(table->count, 256);
    std::vector<expected_entry> entries = entries_of(*table);
    EXPECT_EQ(entries[9], (expected_entry{mac_of(1, 9), "198.51.100.109", ""}));
    EXPECT_EQ(entries[10], (expected_entry{mac_of(2, 0), "0.0.0.0", "lease0"}));
    EXPECT_EQ(entries[255], (expected_entry{mac_of(2, 245), "0.0.0.0", "lease245"}));
}

TEST_F(CandidateTable, ModuleCountIsTakenAtMost256) {
    module_arp_table({{"02:00:00:00:00:a1", "198.51.100.21"}});
    // The module now reports 300 entries while only one was loaded. Copied as it is, that count
    // would send readers past the 256 entries of the table.
    ASSERT_EQ(fwtest::shell("detect_module arp count 300"), 0);
    ASSERT_EQ(shared_br_device_detect_create_arping_candidate_table(table.get(), "br0", lease_path),
              0);
    EXPECT_EQ(table->count, 256);
    EXPECT_EQ(entries_of(*table)[0], (expected_entry{"02:00:00:00:00:a1", "198.51.100.21", ""}));
}

TEST(CandidateTableSources, EachMissingSourceIsLeftOut) {
    // No module loaded, no lease file, no daemon directory for the cache listing.
    virtual_lan lan("198.51.100.1/24");
    ASSERT_TRUE(lan.set_neighbour("198.51.100.44", "02:00:00:00:00:d4"));
    auto table = fwtest::make_image<br_arping_candidate_table>();
    std::memset(table.get(), 0x5A, sizeof *table);
    ASSERT_EQ(
        shared_br_device_detect_create_arping_candidate_table(table.get(), "br0", "/tmp/no-leases"),
        0);
    auto zero = fwtest::make_image<br_arping_candidate_table>();
    // The comparison covers the count as well: with no source the result is an empty, fully
    // cleared table, and the call still returns 0.
    EXPECT_EQ(std::memcmp(table.get(), zero.get(), sizeof *table), 0);

    // With the directory the cache alone fills it.
    fwtest::make_dirs("/tmp/device_detect");
    // A null lease path is accepted and leaves out the leases, as a missing file does.
    ASSERT_EQ(shared_br_device_detect_create_arping_candidate_table(table.get(), "br0", nullptr),
              0);
    EXPECT_EQ(entries_of(*table),
              (std::vector<expected_entry>{{"02:00:00:00:00:d4", "198.51.100.44", ""}}));
}

TEST(CandidateTableSources, TheLongestNameLinuxAllowsIsTaken) {
    fwtest::make_dirs("/tmp/device_detect");
    // The longest name Linux allows is taken (the table sends nothing, so 15 characters fit).
    virtual_lan lan("198.51.100.1/24", "02:00:5e:00:01:01", "lan-0123456789a");
    ASSERT_TRUE(lan.set_neighbour("198.51.100.44", "02:00:00:00:00:d4"));
    auto table = fwtest::make_image<br_arping_candidate_table>();
    // Linux holds an interface name in 16 bytes with its terminator, so these 15 characters are
    // the limit.
    ASSERT_EQ(shared_br_device_detect_create_arping_candidate_table(table.get(), "lan-0123456789a",
                                                                    nullptr),
              0);
    EXPECT_EQ(entries_of(*table),
              (std::vector<expected_entry>{{"02:00:00:00:00:d4", "198.51.100.44", ""}}));
}

// A refused name costs the table only the ARP cache: the module's entries and the leases stay,
// the call gives 0 and the debug line says why.
TEST_F(CandidateTable, RefusedNameLeavesOutOnlyTheArpCache) {
    virtual_lan lan("198.51.100.1/24");
    ASSERT_TRUE(lan.set_neighbour("198.51.100.44", "02:00:00:00:00:d4"));
    module_arp_table({{"02:00:00:00:00:a1", "198.51.100.21"}});
    fwtest::write_file(lease_path,
                       fwlan::lease_file({{"02:00:00:00:00:c3", "198.51.100.33", "sea"}}));
    ASSERT_EQ(tolmNvramConfig_set("fwshared_debug", "1"), 0);
    // The plain-looking "lan-0123456789ab" has 16 characters, one too many, and "-v" would be read
    // by grep as an option.
    for (const char *name : {static_cast<const char *>(nullptr), "", ";", ";id>x", "$(id>y)",
                             "br0;touch /tmp/owned", "lan-0123456789ab", "-v"}) {
        SCOPED_TRACE(name ? name : "(null)");
        std::memset(table.get(), 0x5A, sizeof *table);
        // Removed in each round, so that a listing found afterwards can only come from this call.
        unlink(listing_path);
        fwtest::clear_console();
        EXPECT_EQ(
            shared_br_device_detect_create_arping_candidate_table(table.get(), name, lease_path),
            0);
        EXPECT_EQ(entries_of(*table), (std::vector<expected_entry>{
                                          {"02:00:00:00:00:a1", "198.51.100.21", ""},
                                          {"02:00:00:00:00:c3", "0.0.0.0", "sea"}}));
        EXPECT_FALSE(fwtest::file_exists(listing_path)) << "the pipeline ran";
        EXPECT_EQ(fwtest::console_text(),
                  "fwshared debug: create_arping_candidate_table: interface name \"" +
                      std::string(name ? name : "(none)") +
                      "\" refused: the ARP cache is left out\n");
    }
    EXPECT_FALSE(fwtest::file_exists("/tmp/owned"));
    // The redirections in the refused names have relative targets, so a shell would have created x
    // and y in the working directory.
    EXPECT_FALSE(fwtest::file_exists("x"));
    EXPECT_FALSE(fwtest::file_exists("y"));
}

// grep passes every line that mentions the name: only the interface named exactly gives entries.
TEST(CandidateTableSources, ArpCacheEntriesAreTakenFromTheInterfaceNamedExactly) {
    fwtest::make_dirs("/tmp/device_detect");
    // "lan0" is also part of "lan01" and "lan0.5", so a search for it finds the lines of all three
    // interfaces and the device column has to decide.
    virtual_lan lan("198.51.100.1/24", "02:00:5e:00:01:01", "lan0");
    virtual_lan longer("203.0.113.1/24", "02:00:5e:00:02:01", "lan01");
    virtual_lan vlan("198.18.5.1/24", "02:00:5e:00:03:01", "lan0.5");
    ASSERT_TRUE(lan.set_neighbour("198.51.100.44", "02:00:00:00:00:d4"));
    ASSERT_TRUE(longer.set_neighbour("203.0.113.7", "02:00:00:00:00:07"));
    ASSERT_TRUE(vlan.set_neighbour("198.18.5.9", "02:00:00:00:00:09"));
    auto table = fwtest::make_image<br_arping_candidate_table>();
    for (const auto &[name, expected] :
         std::vector<std::pair<const char *, expected_entry>>{
             {"lan0", {"02:00:00:00:00:d4", "198.51.100.44", ""}},
             {"lan01", {"02:00:00:00:00:07", "203.0.113.7", ""}},
             {"lan0.5", {"02:00:00:00:00:09", "198.18.5.9", ""}}}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(shared_br_device_detect_create_arping_candidate_table(table.get(), name, nullptr),
                  0);
        // Comparing the whole list catches a neighbour taken from a similar name as well as one
        // that is missing.
        EXPECT_EQ(entries_of(*table), std::vector<expected_entry>{expected});
    }
}

// The name goes into the shell pipeline: one character outside the rule is enough to refuse it,
// also one that needs no blank beside it (";", "|", "`", quotes, a newline), and the boundaries of
// each allowed class are taken. Nothing runs for a refused name.
TEST(CandidateTableSources, EveryCharacterOutsideTheNameRuleIsRefusedOnItsOwn) {
    fwtest::make_dirs("/tmp/device_detect");
    auto table = fwtest::make_image<br_arping_candidate_table>();
    // The call returns 0 for allowed and refused names alike, so the listing file is what tells
    // them apart. It is created for an allowed name even when no such interface exists.
    auto check = [&table](const std::string &name, bool allowed) {
        unlink(listing_path);
        EXPECT_EQ(shared_br_device_detect_create_arping_candidate_table(table.get(), name.c_str(),
                                                                        nullptr),
                  0)
            << testing::PrintToString(name);
        EXPECT_EQ(fwtest::file_exists(listing_path), allowed)
            << testing::PrintToString(name)
            << (allowed ? ": the pipeline did not run" : ": it ran");
    };
    for (const fwtest::one_byte_name &c : fwtest::names_with_every_byte()) check(c.name, c.allowed);
    check("br0;id", false);
    // A dot inside a name is allowed, as in "lan0.5" above, yet the names in this list are
    // refused.
    for (const char *name : fwtest::dot_names) check(name, false);
}

}  // namespace
