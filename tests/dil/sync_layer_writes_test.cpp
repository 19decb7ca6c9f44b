// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fwshared.h"
#include "sync_support.h"

namespace {

// Checks what the layer receives and holds after a signature update or a change of a device's
// display name, type or model. The signature tests build an input, send it and compare the stored
// record with one built by hand; the display tests start from a device added by their fixture and
// read the recorded layer calls. Both sides of the signature comparison are filled through put,
// which copies at most the field's size and adds no terminator, so the structs must be zeroed
// before it is used.
template <std::size_t N>
void put(char (&field)[N], const std::string &text) {
    std::memcpy(field, text.data(), text.size() < N ? text.size() : N);
}

// Each text has its own letter, so a value that lands in the wrong record field shows up in the
// comparison. Several are longer than what the record takes, to show where each is cut.
DevSignatureInput signature_input(int connected) {
    DevSignatureInput input{};
    // None of these bytes may turn up in the record; expected_signature has no 'r' run anywhere.
    std::memset(input.reserved_0, 'r', sizeof input.reserved_0);
    put(input.mac, "02:00:00:00:00:01");
    put(input.ip, "198.51.100.7");
    put(input.text_66, std::string(40, 'a'));  // 32 taken
    put(input.text_114, "b114");
    put(input.text_380, std::string(64, 'c'));  // fills its field: 64 taken
    put(input.text_444, "d444");
    put(input.text_508, "e508");
    put(input.text_572, std::string(259, 'f'));  // 255 taken
    input.connected = connected;
    return input;
}

// The record holds the texts in another order than the input: text_572 goes to text_0, text_444 to
// text_257, text_380 to text_322, text_508 to text_387, text_66 to text_452 and text_114 to
// text_485.
DevSignatureRecord expected_signature(bool connected) {
    DevSignatureRecord record{};
    put(record.text_0, std::string(255, 'f'));
    put(record.text_257, "d444");
    put(record.text_322, std::string(64, 'c'));
    put(record.text_387, "e508");
    put(record.text_452, std::string(32, 'a'));
    put(record.text_485, "b114");
    put(record.mac, "02:00:00:00:00:01");
    // A device that is not connected loses its address even though the input still carries one.
    put(record.ip, connected ? "198.51.100.7" : "0.0.0.0");
    put(record.link_state, connected ? "UP" : "DOWN");
    return record;
}

TEST(Signature, ConnectedFlagOneSendsTheAddressAnyOtherValueDown) {
    // 2 is true as a condition but must count as down, so the flag has to be compared with 1 and
    // not just tested.
    for (int connected : {1, 2}) {
        SCOPED_TRACE(connected);
        // Clearing drops the recorded calls as well as the devices; without it the second pass
        // would find two calls.
        ASSERT_TRUE(dil_store::clear());
        EXPECT_EQ(libDAL_dil_update_devSig2dal(signature_input(connected)), 0);
        // Nothing was added after the clear, so the update itself must have created the device.
        auto device = dil_store::device("02:00:00:00:00:01");
        ASSERT_TRUE(device);
        DevSignatureRecord expected = expected_signature(connected == 1);
        // The whole record is compared, including the bytes after each text, so leftovers behind a
        // terminator fail too.
        EXPECT_EQ(std::memcmp(&device->signature, &expected, sizeof expected), 0);
        auto calls = synctest::layer_calls("update_device_signature");
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].back(), "50");
    }
}

struct Display : testing::Test {
    void SetUp() override {
        // A failed ASSERT in SetUp keeps the test body from running, so the tests can rely on the
        // device being there.
        ASSERT_GE(dil_store::add_device(dil_store::make_record({{"mac_text", mac},
                                                                {"user_name", "Den"},
                                                                {"user_type", "TV"},
                                                                {"user_model", "X1"}})),
                  0);
    }
    const char *mac = "02:00:00:00:00:01";
};

TEST_F(Display, UnchangedValuesAndBadArgumentsWriteNothing) {
    // -1 also stands for "nothing to change", not only for a bad argument.
    EXPECT_EQ(libDal_dil_update_device_displayname(mac, "Den", 3), -1);
    EXPECT_EQ(libDal_dil_update_device_displaytype(mac, "TV", 2), -1);
    EXPECT_EQ(libDal_dil_update_device_displaymodel(mac, "X1", 2), -1);
    // From here on the values differ from the stored ones, so only the length or the null pointer
    // can be the cause of the refusal.
    EXPECT_EQ(libDal_dil_update_device_displayname(mac, "Office", 0), -1);
    EXPECT_EQ(libDal_dil_update_device_displaytype(mac, "Printer", -1), -1);
    EXPECT_EQ(libDal_dil_update_device_displaymodel(nullptr, "X2", 2), -1);
    EXPECT_EQ(libDal_dil_update_device_displayname(mac, nullptr, 6), -1);
    EXPECT_TRUE(dil_store::calls().empty());
}

TEST_F(Display, ChangedValuesAreWrittenWithTheirWidth) {
    // A length of 1 still sends all of "Office": the length has to be positive but does not cut
    // the text.
    EXPECT_EQ(libDal_dil_update_device_displayname(mac, "Office", 1), 0);
    EXPECT_EQ(libDal_dil_update_device_displaytype(mac, "Printer", 1), 0);
    EXPECT_EQ(libDal_dil_update_device_displaymodel(mac, "X2", 1), 0);
    EXPECT_EQ(synctest::layer_calls("update_device_displayname"),
              (std::vector<synctest::call>{{mac, "Office", "64", "50"}}));
    EXPECT_EQ(synctest::layer_calls("update_device_displaytype"),
              (std::vector<synctest::call>{{mac, "Printer", "32", "50"}}));
    EXPECT_EQ(synctest::layer_calls("update_device_displaymodel"),
              (std::vector<synctest::call>{{mac, "X2", "32", "50"}}));
    // The same name is refused now, because the layer already holds it from the first call.
    EXPECT_EQ(libDal_dil_update_device_displayname(mac, "Office", 6), -1);
}

TEST_F(Display, LongValuesAreCutAndCompared) {
    // The name compares its cut copy: once written, the same long name is no change.
    std::string name(70, 'n');
    EXPECT_EQ(libDal_dil_update_device_displayname(mac, name.c_str(), 70), 0);
    // The 70 characters are cut to 64 before the comparison and so equal the stored name.
    EXPECT_EQ(libDal_dil_update_device_displayname(mac, name.c_str(), 70), -1);
    EXPECT_EQ(synctest::layer_calls("update_device_displayname")[0][1], std::string(64, 'n'));
    // Type and model compare the caller's value itself, which the layer never holds whole.
    std::string type(40, 't');
    EXPECT_EQ(libDal_dil_update_device_displaytype(mac, type.c_str(), 40), 0);
    // 40 characters never equal the 32 stored, so the repeated call writes again and returns 0.
    EXPECT_EQ(libDal_dil_update_device_displaytype(mac, type.c_str(), 40), 0);
    auto types = synctest::layer_calls("update_device_displaytype");
    ASSERT_EQ(types.size(), 2u);
    EXPECT_EQ(types[1][1], std::string(32, 't'));
}

TEST_F(Display, TheLayersResultIsReturned) {
    // The layer stand-in refuses a device it does not hold.
    EXPECT_EQ(libDal_dil_update_device_displayname("02:00:00:00:00:09", "Office", 6), -1);
    // The call was recorded, so the -1 came from the layer and not from an earlier check of the
    // arguments.
    EXPECT_EQ(synctest::layer_calls("update_device_displayname").size(), 1u);
}

// The address text takes at most 15 characters: the longest dotted quad whole, a 16th character
// (a field filled to its end, no terminator) is left out.
TEST(Signature, TheAddressTextTakesFifteenCharacters) {
    for (const std::string &ip :
         {std::string("255.255.255.255"), std::string("255.255.255.2555")}) {
        SCOPED_TRACE(ip);
        ASSERT_TRUE(dil_store::clear());
        DevSignatureInput input = signature_input(1);
        std::memset(input.ip, 0, sizeof input.ip);
        // The second text fills all 16 bytes of the field, leaving no zero to stop a reader that
        // ignores the field's size.
        put(input.ip, ip);
        EXPECT_EQ(libDAL_dil_update_devSig2dal(input), 0);
        auto device = dil_store::device("02:00:00:00:00:01");
        ASSERT_TRUE(device);
        // Reading the field as a C string relies on the record keeping a terminator after the 15
        // characters.
        EXPECT_EQ(std::string(device->signature.ip), "255.255.255.255");
    }
}

}  // namespace
