// SPDX-License-Identifier: MIT
// The identity-layer stand-in: shared by every process, seeded by its tool, and keeping what the
// update calls gave it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "dil/identity_layer.h"
#include "dil_support.h"
#include "fwshared.h"
#include "sandbox.h"

namespace {

using testing::ElementsAre;

TEST(LayerStandIn, ToolSeedsAndShowsWhatEveryProcessSees) {
    ASSERT_EQ(fwtest::shell(
                  "dil-table add --index 9 02:00:5e:10:00:0a user_name='Office PC' link_state=UP "
                  "ip_text=198.51.100.10 >/dev/null"),
              0);
    // The same address in the other letter case is still a duplicate. The tool's exit status tells
    // the two refusals apart: 1 for an address already held, 2 for an unknown field.
    ASSERT_EQ(fwtest::shell("dil-table add 02:00:5E:10:00:0A >/dev/null 2>&1"), 1);  // held already
    ASSERT_EQ(fwtest::shell("dil-table add 02:00:5E:10:00:0B no_such_field=1 2>/dev/null"), 2);
    char name[64];
    // This getter answers 1 for a device it finds, while libDAL_dil_get_device_ip answers 0, so
    // their results cannot be checked alike.
    EXPECT_EQ(libDAL_dil_get_device_name("02:00:5E:10:00:0A", name, sizeof name), 1);
    EXPECT_STREQ(name, "Office PC");
    EXPECT_EQ(libDAL_dil_getDevNumByState(1), 1);

    // The update runs in a child process and is then shown by the tool, a further process, so the
    // value must live outside this test's own memory. The child's exit status carries the result
    // back.
    pid_t child = fwtest::spawn([] {
        return update_device_displaytype("02:00:5E:10:00:0A", "Laptop", 32, 50) == 0 ? 0 : 1;
    });
    ASSERT_EQ(fwtest::wait_for(child), 0);
    // The address was added in lower case but is shown in upper case, and only fields with a value
    // are listed.
    EXPECT_EQ(fwtest::shell_output("dil-table show 02:00:5E:10:00:0A"),
              "index 9\n  user_name=Office PC\n  user_type=Laptop\n  mac_text=02:00:5E:10:00:0A\n"
              "  ip_text=198.51.100.10\n  link_state=UP\n");
    ASSERT_EQ(fwtest::shell("dil-table remove 02:00:5E:10:00:0A"), 0);
    EXPECT_EQ(libDAL_dil_getDevNumByState(1), 0);
}

TEST(LayerStandIn, WritersInManyProcessesLoseNothing) {
    std::vector<pid_t> children;
    for (int writer = 0; writer < 8; ++writer)
        children.push_back(fwtest::spawn([writer] {
            for (int i = 0; i < 16; ++i) {
                char mac[18];
                // The writer goes into the fifth byte and the step into the sixth, so no two
                // writes share an address: writer 3 at step 10 uses 02:00:5E:10:03:0A.
                std::snprintf(mac, sizeof mac, "02:00:5E:10:%02X:%02X", writer, i);
                DevSignatureRecord signature{};
                std::strcpy(signature.mac, mac);
                std::strcpy(signature.link_state, "UP");
                // A failed expectation in a child would not reach the parent's test result, so the
                // child reports through its exit status.
                if (update_device_signature(signature, 50) != 0) return 1;
            }
            return 0;
        }));
    for (pid_t child : children) ASSERT_EQ(fwtest::wait_for(child), 0);
    // Eight writers with 16 devices each give 128. The devices and the logged calls are checked
    // separately, as either could lose an entry when processes write at once.
    EXPECT_EQ(libDAL_dil_getDevNumByState(1), 128);
    EXPECT_EQ(dil_store::calls().size(), 128u);
}

TEST(LayerStandIn, DisplayValuesAndAccessStateOfHeldDevicesOnly) {
    diltest::seed({{"mac_text", "02:00:5E:10:00:01"}, {"access_control", "allow"}});
    const std::string name64(64, 'n'), name70(70, 'N');
    // The text is 70 characters long but the size given is 64, so only the first 64 may be stored
    // and logged.
    EXPECT_EQ(update_device_displayname("02:00:5E:10:00:01", name70.c_str(), 64, 50), 0);
    EXPECT_EQ(update_device_displaymodel("02:00:5E:10:00:01", "R7000", 32, 50), 0);
    // Field 12 sets the access state, seen below as "block" in place of the seeded "allow"; field
    // 3 is refused.
    EXPECT_EQ(dil_update_table_field("02:00:5E:10:00:01", 12, "block", 5, 50), 0);
    EXPECT_EQ(dil_update_table_field("02:00:5E:10:00:01", 3, "x", 1, 50), -1);
    EXPECT_EQ(update_device_displayname("02:00:5E:10:00:99", "Nobody", 64, 50), -1);
    EXPECT_EQ(update_device_displayname("02:00:5E:10:00:01", "Nobody", 0, 50), -1);

    DevIdNode node{};
    ASSERT_EQ(libDAL_dil_getDevInfoByMac(&node, "02:00:5E:10:00:01"), 0);
    // Built with an explicit length, because a value of 64 characters need not be followed by a
    // terminator.
    EXPECT_EQ(std::string(node.srcUsr.devNameByUser, 64), std::string(64, 'N'));
    EXPECT_STREQ(node.srcUsr.devModelByUser, "R7000");
    EXPECT_STREQ(node.srcBasic.devAccessCtrl, "block");
    // Refused calls are logged too, in call order, and the text is logged as cut to its size, so a
    // size of 0 leaves nothing between the tabs. Seeding adds no line.
    EXPECT_THAT(dil_store::calls(),
                ElementsAre("update_device_displayname\t02:00:5E:10:00:01\t" +
                                std::string(64, 'N') + "\t64\t50",
                            "update_device_displaymodel\t02:00:5E:10:00:01\tR7000\t32\t50",
                            "dil_update_table_field\t02:00:5E:10:00:01\t12\tblock\t5\t50",
                            "dil_update_table_field\t02:00:5E:10:00:01\t3\tx\t1\t50",
                            "update_device_displayname\t02:00:5E:10:00:99\tNobody\t64\t50",
                            "update_device_displayname\t02:00:5E:10:00:01\t\t0\t50"));
}

TEST(LayerStandIn, ConnectionAndSignatureDataAreKeptByMac) {
    ConnectedDevRecord connection{};
    // The tab is kept as it is in the record but written as a backslash and t in the log, where a
    // raw tab would look like a field separator.
    std::strcpy(connection.ssid, "Home\tNet");
    std::strcpy(connection.mac, "02:00:5E:10:00:02");
    std::strcpy(connection.ap_mac, "02:00:5E:10:00:FE");
    std::strcpy(connection.link_speed, "866");
    std::strcpy(connection.down_speed, "1.50");
    std::strcpy(connection.up_speed, "0.25");
    std::memcpy(connection.signal, "123456789", 9);  // fills its field: read bounded
    EXPECT_EQ(update_connected_device_info(connection, 50), 0);
    DevSignatureRecord signature{};
    std::strcpy(signature.text_0, "1,3,6,15,28");
    std::strcpy(signature.mac, "02:00:5E:10:00:02");
    std::strcpy(signature.ip, "198.51.100.2");
    std::strcpy(signature.link_state, "UP");
    EXPECT_EQ(update_device_signature(signature, 50), 0);

    // Looked up in lower case, this one device must hold both records, since the two updates named
    // the same MAC.
    auto device = dil_store::device("02:00:5e:10:00:02");
    ASSERT_TRUE(device.has_value());
    EXPECT_STREQ(device->connection.ssid, "Home\tNet");
    EXPECT_STREQ(device->signature.text_0, "1,3,6,15,28");
    char ip[16];
    EXPECT_EQ(libDAL_dil_get_device_ip("02:00:5E:10:00:02", ip, sizeof ip), 0);
    EXPECT_STREQ(ip, "198.51.100.2");
    EXPECT_EQ(libDAL_dil_getDevNumByState(1), 1);
    EXPECT_THAT(
        dil_store::calls(),
        ElementsAre(
            "update_connected_device_info\tHome\\tNet\t02:00:5E:10:00:02\t02:00:5E:10:00:FE\t866\t"
            "1.50\t0.25\t123456789\t50",
            "update_device_signature\t1,3,6,15,28\t\t\t\t\t\t02:00:5E:10:00:02\t198.51.100."
            "2\tUP\t50"));
}

TEST(LayerStandIn, TypeIdForEachNewCategoryOnly) {
    std::set<int> ids;
    // Rows 1 to 28 hold the categories. Collecting the ids in a set shows that they are distinct:
    // a shared id would leave fewer than 28.
    for (int row = 1; row <= 28; ++row) {
        const char *category = new_crvn_type_mapping[row];
        int id = get_corvane_device_id(category, static_cast<int>(std::strlen(category)));
        EXPECT_GE(id, 0) << category;
        ids.insert(id);
    }
    EXPECT_EQ(ids.size(), 28u);
    // The match is exact: "laptop" fails on case and "Laptop " on its trailing space.
    for (const char *other : {"", "END_OF_FILE", "laptop", "Windows PC", "Laptop "})
        EXPECT_LT(get_corvane_device_id(other, static_cast<int>(std::strlen(other))), 0) << other;
    // Only the given length counts: the first 6 characters of "Laptops" are "Laptop", so both
    // calls give the same id.
    EXPECT_EQ(get_corvane_device_id("Laptops", 6), get_corvane_device_id("Laptop", 6));
    EXPECT_LT(get_corvane_device_id(nullptr, 4), 0);
}

TEST(LayerStandIn, UnheldIndexOrMacLeavesTheRecordEmpty) {
    diltest::seed({{"mac_text", "02:00:5E:10:00:01"}, {"user_name", "x"}}, 4);
    DilDeviceRecord record{}, empty{};
    EXPECT_EQ(check_macaddress_entry("02:00:5e:10:00:01"), 4);
    EXPECT_LT(check_macaddress_entry("02:00:5E:10:00:02"), 0);
    // Covers a negative index, two free ones beside the held index 4, and 256, which is one past
    // the last of the 256 bits in the bitmap below.
    for (int index : {-1, 0, 5, 256}) {
        get_device_info_at_index(&record, index);
        EXPECT_EQ(std::memcmp(&record, &empty, sizeof record), 0) << index;
    }
    get_device_info_by_mac(&record, "02:00:5E:10:00:02");
    EXPECT_EQ(std::memcmp(&record, &empty, sizeof record), 0);
    // One bit per index, 32 to a word: index 4 is bit 4 of word 0, so that word is 16 and the
    // other seven are 0.
    std::uint32_t bitmap[8] = {};
    EXPECT_EQ(dil_table_enquiry(bitmap, 8), 0);
    EXPECT_THAT(bitmap, ElementsAre(1u << 4, 0u, 0u, 0u, 0u, 0u, 0u, 0u));
}

}  // namespace
