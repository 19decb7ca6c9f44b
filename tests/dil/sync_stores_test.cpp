// SPDX-License-Identifier: MIT
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fwshared.h"
#include "images.h"
#include "nvram/nvram.h"
#include "sandbox.h"
#include "sync_support.h"

namespace {

using synctest::call;
using testing::ElementsAre;

// Checks the sync between the device layer and the stores in both directions. The LayerToStores
// tests add devices to the layer, run libDAL_dil_loadDAL2Nvram and read the resulting files and
// store calls. The StoresToLayer tests fill the stores in a fixture, set the SOAP answer, run
// libDAL_dil_loadNvram2DAL and read the recorded layer calls; there the SOAP list decides which
// devices are visited, and the other stores only supply their values. A failed ASSERT inside
// add_layer_device leaves just that helper, so the calling test still runs on.
void add_layer_device(std::initializer_list<std::pair<std::string_view, std::string_view>> fields) {
    ASSERT_GE(dil_store::add_device(dil_store::make_record(fields)), 0);
}

std::string file(const char *path) { return fwtest::read_file(path); }

// A has every user value and an existing iQoS entry, B has only an access state, and C has a name
// of the iQoS field's full width and no access state. Together they cover changing an entry in
// place and adding new ones.
TEST(LayerToStores, EveryDeviceReachesTheListsAndTheAttachedStore) {
    add_layer_device({{"mac_text", "02:00:00:00:00:0A"},
                      {"user_name", "Office PC"},
                      {"user_type", "TV"},
                      {"user_model", "Bravia"},
                      {"access_control", "allow"}});
    add_layer_device({{"mac_text", "02:00:00:00:00:0B"}, {"access_control", "block"}});
    const std::string long_name(32, 'L');
    add_layer_device(
        {{"mac_text", "02:00:00:00:00:0C"}, {"user_name", long_name}, {"user_type", "Laptop"}});
    // A's entry exists: changed in place, the list's own words kept.
    unsigned char mac_a[6];
    fwtest::mac_bytes("02:00:00:00:00:0A", mac_a);
    IqosStatusEntry held = synctest::iqos_entry(mac_a);
    held.type_id = 3;
    held.reserved_12 = 7;
    // These 21 characters are longer than "Office PC", so any tail of the old name left behind
    // would fail the comparison below.
    std::memcpy(held.name, "old name that is long", 21);
    std::memset(held.reserved_56, 'Z', sizeof held.reserved_56);
    // Only A is in the list beforehand; B and C have to be appended after it, in the layer's
    // order.
    synctest::write_iqos_list({held});

    EXPECT_EQ(libDAL_dil_loadDAL2Nvram(), 0);

    std::vector<std::string> names = synctest::store_call_names();
    // Guards the iterator steps below, which need at least two names at either end.
    ASSERT_GE(names.size(), 4u);
    // Both lists must be loaded before a device is handled and saved after the last one, or
    // changes would be lost. The calls in between are left open here.
    EXPECT_THAT(std::vector<std::string>(names.begin(), names.begin() + 2),
                ElementsAre("load_ac_mac_list", "load_iqos_list"));
    EXPECT_THAT(std::vector<std::string>(names.end() - 2, names.end()),
                ElementsAre("save_ac_mac_list", "save_iqos_list"));

    // Each line is address, state and name, parted by tabs. C has no access state and is written
    // as 0, the same as the blocked B.
    EXPECT_EQ(file(dil_stores::access_control_path),
              "02:00:00:00:00:0A\t1\tOffice PC\n02:00:00:00:00:0B\t0\t\n02:00:00:00:00:0C\t0\t" +
                  long_name + "\n");

    std::vector<IqosStatusEntry> entries = synctest::read_iqos_list();
    ASSERT_EQ(entries.size(), 3u);
    // Starting from the held entry makes the comparison demand that reserved_12 and reserved_56
    // come through unchanged.
    IqosStatusEntry a = held;
    a.name_by_user = 1;
    std::memset(a.name, 0, sizeof a.name);
    std::memcpy(a.name, "Office PC", 9);
    a.type_by_user = 1;
    a.type_id = 35;  // the old id of "TV"
    EXPECT_EQ(std::memcmp(&entries[0], &a, sizeof a), 0);
    // B: the user set nothing, so the new entry holds only the address.
    unsigned char mac_b[6];
    fwtest::mac_bytes("02:00:00:00:00:0B", mac_b);
    IqosStatusEntry b = synctest::iqos_entry(mac_b);
    EXPECT_EQ(std::memcmp(&entries[1], &b, sizeof b), 0);
    // C: a 32-character name fills the field without a terminator; "Laptop" has no old id.
    EXPECT_EQ(entries[2].name_by_user, 1);
    // The length is given because the field has no terminator to stop at.
    EXPECT_EQ(std::string(entries[2].name, 32), long_name);
    // The flag and the id are independent: "Laptop" is a type the user chose, so the flag is 1
    // although the id written is 0.
    EXPECT_EQ(entries[2].type_by_user, 1);
    EXPECT_EQ(entries[2].type_id, 0);
    EXPECT_EQ(entries[2].reserved_56[0], 0);

    // The arguments are name, address, type and model; what the user did not set arrives as an
    // empty text, and the device is still reported.
    EXPECT_EQ(synctest::store_calls("devId_UpdateAttachedDevice"),
              (std::vector<call>{{"Office PC", "02:00:00:00:00:0A", "TV", "Bravia"},
                                 {"", "02:00:00:00:00:0B", "", ""},
                                 {long_name, "02:00:00:00:00:0C", "Laptop", ""}}));
    EXPECT_EQ(
        file(dil_stores::attached_devices_path),
        "02:00:00:00:00:0A\tOffice PC\tTV\tBravia\n02:00:00:00:00:0B\t\t\t\n02:00:00:00:00:0C\t" +
            long_name + "\tLaptop\t\n");
    // Only A and C have a name, so B causes no call.
    EXPECT_EQ(synctest::store_calls("set_mac_devName").size(), 2u);
}

// With no devices the two lists are still saved, so both files exist afterwards.
TEST(LayerToStores, AnEmptyLayerStillLoadsAndSaves) {
    EXPECT_EQ(libDAL_dil_loadDAL2Nvram(), 0);
    EXPECT_THAT(synctest::store_call_names(), ElementsAre("load_ac_mac_list", "load_iqos_list",
                                                          "save_ac_mac_list", "save_iqos_list"));
    EXPECT_TRUE(fwtest::file_exists(dil_stores::access_control_path));
    EXPECT_TRUE(fwtest::file_exists(dil_stores::iqos_list_path));
}

// The SOAP service's answer: its count and its list text.
void soap_answer(int count, const std::string &list) {
    // The count goes on the first line and the list after it. Nothing ties the two together, so a
    // test can claim more or fewer devices than it lists.
    dil_stores::replace_file(dil_stores::soap_device_list_path,
                             std::to_string(count) + "\n" + list);
}

// Each store knows only some of the devices: A1 is blocked in the access-control list, A2 has a
// name set by the user, A3 has a name that is not the user's, and the known-device text has units
// for A1 and A3. A wrong source or a mix-up between devices therefore shows in the calls.
struct StoresToLayer : testing::Test {
    void SetUp() override {
        for (const char *mac : {"02:00:00:00:00:A1", "02:00:00:00:00:A2", "02:00:00:00:00:A3"})
            add_layer_device({{"mac_text", mac}});
        dil_stores::replace_file(dil_stores::access_control_path, "02:00:00:00:00:A1\t0\t\n");
        unsigned char mac[6];
        fwtest::mac_bytes("02:00:00:00:00:A2", mac);
        IqosStatusEntry named = synctest::iqos_entry(mac);
        named.name_by_user = 1;
        // The name has to be read by the field's width; the layer must get exactly 32 letters.
        std::memset(named.name, 'q', sizeof named.name);  // no terminator
        std::memset(named.reserved_56, 'Z', sizeof named.reserved_56);
        fwtest::mac_bytes("02:00:00:00:00:A3", mac);
        IqosStatusEntry unnamed = synctest::iqos_entry(mac);
        // name_by_user is not set for this entry, so its name must stay out of the layer.
        std::strcpy(unnamed.name, "not the user's");
        synctest::write_iqos_list({named, unnamed});
        // The text starts with the number of units, and each unit follows an "@". The model is the
        // fifth field of a unit: empty for A1, "Pixel Tablet" for A3, whose address is in lower
        // case on purpose.
        tolmNvramConfig_set("Knowned_attach_devices",
                            "2@0;Hall;02:00:00:00:00:A1;Camera;;1;0;0@1;Den;02:00:00:00:00:a3;"
                            "Tablet;Pixel Tablet;1;0;0");
    }
};

TEST_F(StoresToLayer, AccessStateUserNameAndKnownModelReachTheLayer) {
    // A3 is in lower case and without colons here; the layer must still be called with
    // "02:00:00:00:00:A3".
    soap_answer(3, "1;0200000000A1@2;0200000000A2@3;0200000000a3");
    testing::internal::CaptureStdout();
    EXPECT_EQ(libDAL_dil_loadNvram2DAL(), 0);
    // Output still held in the C library's buffer would be missing from the captured text.
    std::fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();

    // A1 has state 0 in the access-control list and is blocked. A2 and A3 have no entry there, and
    // a device without an entry is allowed.
    EXPECT_EQ(synctest::layer_calls("dil_update_table_field"),
              (std::vector<call>{{"02:00:00:00:00:A1", "12", "block", "5", "50"},
                                 {"02:00:00:00:00:A2", "12", "allow", "5", "50"},
                                 {"02:00:00:00:00:A3", "12", "allow", "5", "50"}}));
    EXPECT_EQ(synctest::layer_calls("update_device_displayname"),
              (std::vector<call>{{"02:00:00:00:00:A2", std::string(32, 'q'), "64", "50"}}));
    // A1's unit has no model; A3's unit names it in lower case.
    EXPECT_EQ(synctest::layer_calls("update_device_displaymodel"),
              (std::vector<call>{{"02:00:00:00:00:A3", "Pixel Tablet", "32", "50"}}));
    EXPECT_THAT(
        out, testing::HasSubstr("pKADUnitNext->mac: 02:00:00:00:00:a3, mac_str: 02:00:00:00:00:A3\n"
                                "pKADUnitNext->model: Pixel Tablet\n"));

    EXPECT_EQ(synctest::store_calls("soap_getDeviceListByMode"), (std::vector<call>{{"2"}}));
    // The known-device text is parsed once for each of the three devices, and each parse has to be
    // matched by a free.
    EXPECT_EQ(synctest::store_calls("StrToKnownAttachDevices").size(), 3u);
    EXPECT_EQ(synctest::store_calls("freeKnownAttachDevices").size(), 3u);
    // This direction only reads the stores; saving either list here would be an error.
    EXPECT_TRUE(synctest::store_calls("save_ac_mac_list").empty());
    EXPECT_TRUE(synctest::store_calls("save_iqos_list").empty());
    // The pattern has to match the whole console text, so an extra line fails. The digits may
    // vary, but the number of exclamation marks may not.
    EXPECT_THAT(fwtest::console_text(),
                testing::MatchesRegex("libDAL_dil_loadNvram2DAL [0-9]+!{30}\n"
                                      "libDAL_dil_loadNvram2DAL [0-9]+ numDev: 3\n"));
}

// The known-device text comes from the program's own writer instead of a literal, so writer and
// reader have to agree on the format. The unit's address is in lower case and must still match A2.
TEST_F(StoresToLayer, TheKnownDeviceWritersTextGivesTheModel) {
    auto known = fwtest::make_image<br_known_device_table>();
    ASSERT_EQ(shared_br_device_detect_add_user_defined_known_device_info(
                  known.get(), "02:00:00:00:00:a2", "Den", "Tablet", "Galaxy Tab"),
              1);
    ASSERT_EQ(shared_br_device_detect_write_known_device_info_to_nvram(known.get()), 0);
    soap_answer(1, "1;0200000000A2");
    EXPECT_EQ(libDAL_dil_loadNvram2DAL(), 0);
    EXPECT_EQ(synctest::layer_calls("update_device_displaymodel"),
              (std::vector<call>{{"02:00:00:00:00:A2", "Galaxy Tab", "32", "50"}}));
}

TEST_F(StoresToLayer, TheListIsReadBoundedByItsCountAndItsText) {
    // More devices claimed than listed, and an entry that is no device.
    soap_answer(5, "1;0200000000A1@x;zz@3;0200000000A3");
    EXPECT_EQ(libDAL_dil_loadNvram2DAL(), 0);
    auto fields = synctest::layer_calls("dil_update_table_field");
    // "x;zz" is skipped without ending the walk, so A3 behind it is still reached. The check also
    // guards the index 1 below.
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_EQ(fields[1][0], "02:00:00:00:00:A3");

    // Fewer claimed than listed.
    ASSERT_TRUE(dil_store::clear());
    soap_answer(1, "1;0200000000A1@3;0200000000A3");
    EXPECT_EQ(libDAL_dil_loadNvram2DAL(), 0);
    // The count of 1 ends the walk after A1 although A3 follows in the text.
    EXPECT_EQ(synctest::layer_calls("dil_update_table_field").size(), 1u);
}

TEST_F(StoresToLayer, AListFillingTheWholeBufferIsReadToItsEndOnly) {
    // A service that leaves no terminator: entries of 1014 characters, the last one cut short.
    std::string entry = std::string(1000, '7') + ";0200000000A1@";
    std::string list;
    while (list.size() < soap_device_list_size) list += entry;
    soap_answer(100, list);
    EXPECT_EQ(libDAL_dil_loadNvram2DAL(), 0);
    // Whole-number division counts only the complete entries. This holds as long as the buffer's
    // end falls before the last address is complete, and as long as fewer than the claimed 100
    // entries fit.
    EXPECT_EQ(synctest::layer_calls("dil_update_table_field").size(),
              soap_device_list_size / entry.size());
}

TEST_F(StoresToLayer, NoDevicesEndsAfterTheCount) {
    soap_answer(0, "");
    EXPECT_EQ(libDAL_dil_loadNvram2DAL(), 0);
    // With a count of 0 no call of any kind may reach the layer, even though the fixture's other
    // stores have values to offer.
    EXPECT_TRUE(dil_store::calls().empty());
    EXPECT_THAT(fwtest::console_text(), testing::HasSubstr("numDev: 0\n"));
}

// The user's type counts as set for every id the layer gives it, 0 included; only a negative id
// (the layer has none for the name) leaves the entry's type alone.
TEST(LayerToStores, AUserTypeIdOfZeroCountsAsSet) {
    struct {
        const char *mac, *user_type;
        int type_by_user, type_id;
    } cases[] = {
        {"02:00:00:00:00:1A", "Computer (Generic)", 1, 0},  // no old id: the legacy id 0
        {"02:00:00:00:00:1B", "Laptop", 1, 0},
        {"02:00:00:00:00:1C", "TV", 1, 35},
        {"02:00:00:00:00:1D", "Spaceship", 0, 7},  // no layer id: the entry's own stays
    };
    std::vector<IqosStatusEntry> held;
    for (const auto &c : cases) {
        add_layer_device({{"mac_text", c.mac}, {"user_type", c.user_type}});
        unsigned char mac[6];
        fwtest::mac_bytes(c.mac, mac);
        held.push_back(synctest::iqos_entry(mac));
        // Each entry starts with 7, an id no row expects as a new value, so a written 0 can be
        // told from an entry left alone.
        held.back().type_id = 7;
    }
    synctest::write_iqos_list(held);
    DevIdNode node{};
    ASSERT_EQ(libDAL_dil_getDevInfoByMac(&node, cases[0].mac), 0);
    // The case rests on this: "Computer (Generic)" must have id 0 in the layer, or the boundary
    // between zero and negative ids would go untested.
    ASSERT_EQ(node.srcUsr.devTypeIndex, 0);  // the layer's first category

    EXPECT_EQ(libDAL_dil_loadDAL2Nvram(), 0);

    std::vector<IqosStatusEntry> entries = synctest::read_iqos_list();
    ASSERT_EQ(entries.size(), std::size(cases));
    // Entries are changed in place and keep their order, so entry i belongs to case i.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].type_by_user, cases[i].type_by_user) << cases[i].user_type;
        EXPECT_EQ(entries[i].type_id, cases[i].type_id) << cases[i].user_type;
    }
}

// Only an access state of exactly 1 allows a device, and only a name flag of exactly 1 makes the
// iQoS list's name the user's.
TEST_F(StoresToLayer, OnlyStateOneAllowsAndOnlyFlagOneIsTheUsersName) {
    // 2 and -1 are true as conditions, so a plain test for non-zero would wrongly allow A1 and A2.
    dil_stores::replace_file(dil_stores::access_control_path,
                             "02:00:00:00:00:A1\t2\t\n02:00:00:00:00:A2\t-1\t\n"
                             "02:00:00:00:00:A3\t1\t\n");
    std::vector<IqosStatusEntry> entries;
    const int flags[] = {2, -1, 1};
    for (int i = 0; i < 3; ++i) {
        // 0xA1 + i gives the last byte of A1, A2 and A3, in step with the flags.
        unsigned char mac[6] = {2, 0, 0, 0, 0, static_cast<unsigned char>(0xA1 + i)};
        entries.push_back(synctest::iqos_entry(mac));
        entries.back().name_by_user = flags[i];
        // The name carries its flag, so a name that wrongly reaches the layer tells which flag let
        // it through.
        std::snprintf(entries.back().name, sizeof entries.back().name, "flag %d", flags[i]);
    }
    synctest::write_iqos_list(entries);
    soap_answer(3, "1;0200000000A1@2;0200000000A2@3;0200000000A3");
    EXPECT_EQ(libDAL_dil_loadNvram2DAL(), 0);
    EXPECT_EQ(synctest::layer_calls("dil_update_table_field"),
              (std::vector<call>{{"02:00:00:00:00:A1", "12", "block", "5", "50"},
                                 {"02:00:00:00:00:A2", "12", "block", "5", "50"},
                                 {"02:00:00:00:00:A3", "12", "allow", "5", "50"}}));
    EXPECT_EQ(synctest::layer_calls("update_device_displayname"),
              (std::vector<call>{{"02:00:00:00:00:A3", "flag 1", "64", "50"}}));
}

// A list entry names a device only with a number, ";" and exactly twelve hex digits.
TEST_F(StoresToLayer, AnEntryNamesADeviceWithTwelveHexDigitsOnly) {
    // The first address has eleven digits, the third thirteen, and the fourth entry has no number
    // before ";". The count covers all four, so only their form can rule them out.
    soap_answer(4, "1;0200000000A@2;0200000000A2@3;0200000000A3F@;0200000000A1");
    EXPECT_EQ(libDAL_dil_loadNvram2DAL(), 0);
    EXPECT_EQ(synctest::layer_calls("dil_update_table_field"),
              (std::vector<call>{{"02:00:00:00:00:A2", "12", "allow", "5", "50"}}));
}

// The model from the known-device text reaches the layer cut to 32 characters.
TEST_F(StoresToLayer, TheKnownModelIsCutToThirtyTwoCharacters) {
    const std::string model(40, 'm');
    // This replaces the fixture's text, giving A1 a model it otherwise lacks.
    tolmNvramConfig_set("Knowned_attach_devices",
                        ("1@0;Den;02:00:00:00:00:A1;Tablet;" + model + ";1;0;0").c_str());
    soap_answer(1, "1;0200000000A1");
    EXPECT_EQ(libDAL_dil_loadNvram2DAL(), 0);
    EXPECT_EQ(synctest::layer_calls("update_device_displaymodel"),
              (std::vector<call>{{"02:00:00:00:00:A1", std::string(32, 'm'), "32", "50"}}));
}

// A user's name may fill its 64 bytes: the access-control list gets all of it, the attached
// store the 63 its field holds, the iQoS list the 32 of its own.
TEST(LayerToStores, AUserNameFillingItsFieldIsTakenWhole) {
    // 64 characters leave no room for a terminator in the layer's field, so each store has to take
    // the name by length.
    const std::string name(64, 'u');
    add_layer_device({{"mac_text", "02:00:00:00:00:0A"}, {"user_name", name}});
    EXPECT_EQ(libDAL_dil_loadDAL2Nvram(), 0);
    EXPECT_EQ(synctest::store_calls("set_mac_devName"),
              (std::vector<call>{{"02:00:00:00:00:0A", name}}));
    // The attached store's field keeps its last byte for the terminator, so the final "u" is
    // dropped.
    EXPECT_EQ(synctest::store_calls("devId_UpdateAttachedDevice"),
              (std::vector<call>{{name.substr(0, 63), "02:00:00:00:00:0A", "", ""}}));
    std::vector<IqosStatusEntry> entries = synctest::read_iqos_list();
    ASSERT_EQ(entries.size(), 1u);
    // The iQoS name is again full and unterminated, so it is read with its fixed width.
    EXPECT_EQ(std::string(entries[0].name, 32), name.substr(0, 32));
}

}  // namespace
