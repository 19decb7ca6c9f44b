// SPDX-License-Identifier: MIT
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dil/identity_layer.h"
#include "dil_support.h"
#include "fwshared.h"

namespace {

using testing::HasSubstr;
using testing::Not;

// Reads at most N characters, so a field filled to its last byte without a terminator still gives
// its N characters and nothing beyond the array is touched. EXPECT_STREQ has no such bound.
template <size_t N>
std::string text_of(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

// Follows next from the given node and keeps list order, so a test can compare the order as well
// as the contents. A null head gives an empty vector.
std::vector<std::string> node_macs(const DevIdNode *node) {
    std::vector<std::string> macs;
    for (; node; node = node->next) macs.push_back(node->srcBasic.devMacAddr);
    return macs;
}

// The list read now, freed when the test ends.
struct node_list {
    // The default member values are set before this body runs, so the read starts from a null
    // head. The object owns the nodes it receives: use it in place, because a copy's destructor
    // would free the same list again.
    node_list() { result = libDAL_dil_readDevIdTable(&head); }
    ~node_list() {
        // An empty table leaves head null, and removing a null list returns -1 and prints a "node
        // not exist" line, as EmptyTableGivesNoNodes shows.
        if (head) libDAL_dil_removeDevIdTable(&head);
    }
    DevIdNode *head = nullptr;
    int result = -1;
};

TEST(NodeList, EmptyTableGivesNoNodes) {
    diltest::debug(true);
    diltest::stdout_capture out;
    DevIdNode *head = nullptr;
    EXPECT_EQ(libDAL_dil_readDevIdTable(&head), 0);
    EXPECT_EQ(head, nullptr);
    // Counting goes through a list too: with nothing in the table, each of these two calls adds
    // one "node not exist" line to the captured text, and both still return 0.
    EXPECT_EQ(libDAL_dil_getDevNumByState(0), 0);
    EXPECT_EQ(libDAL_dil_getDevNumByState(1), 0);
    // Removing a list that is already null is reported as -1. It leaves the third of the lines
    // counted at the end of the test.
    EXPECT_EQ(libDAL_dil_removeDevIdTable(&head), -1);
    EXPECT_EQ(libDAL_dil_readDevIdTable(nullptr), -1);
    // Source line numbers in the debug prefixes become N, so the expected text does not change
    // when lines move in the library.
    std::string text = diltest::without_line_numbers(out.text());
    // MatchesRegex has to cover the whole text, so the pattern fixes the first three lines and the
    // closing .* takes the rest, newlines included. The number after readDevIdTablefromDIL is left
    // open.
    EXPECT_TRUE(testing::Matches(
        testing::MatchesRegex("readDevIdTablefromDIL [0-9]+\ncalling dil_table_enquiry\n"
                              "return val of  dil_table_enquiry: 0\n.*"))(text))
        << text;
    // Two from the counts, one from the call above.
    size_t count = 0;
    // The step ++at moves one character past the start of the last hit. Without it, find would
    // return the same position again and the loop would not end.
    for (size_t at = 0; (at = text.find("[libDAL_dil_removeDevIdTable][N]node not exist.\n", at)) !=
                        std::string::npos;
         ++at)
        ++count;
    EXPECT_EQ(count, 3u);
}

TEST(NodeList, BitmapEntriesInIndexOrder) {
    // The second argument is the table index. The entries go in as 255, 2, 0, so the ascending
    // order expected below cannot come from the order of insertion.
    diltest::seed({{"mac_text", "02:00:5E:10:00:FF"}, {"link_state", "UP"}}, 255);
    diltest::seed({{"mac_text", "02:00:5E:10:00:02"}}, 2);
    diltest::seed({{"mac_text", "02:00:5E:10:00:00"}, {"link_state", "UP"}}, 0);
    diltest::stdout_capture out;
    node_list list;
    // The text is taken before the counting calls below, so it holds the output of the one read
    // made by node_list.
    std::string text = out.text();
    EXPECT_EQ(list.result, 0);
    EXPECT_THAT(node_macs(list.head), testing::ElementsAre("02:00:5E:10:00:00", "02:00:5E:10:00:02",
                                                           "02:00:5E:10:00:FF"));
    EXPECT_THAT(text, HasSubstr("index: 0\nindex: 2\nindex: 255\n"));  // debug off: nothing between
    // State 1 counts the entries whose link_state is UP, here indexes 0 and 255. Index 2 was
    // seeded without a link state and falls under state 0. State 2 matches no node, so it gives 0
    // and no error.
    EXPECT_EQ(libDAL_dil_getDevNumByState(1), 2);
    EXPECT_EQ(libDAL_dil_getDevNumByState(0), 1);
    EXPECT_EQ(libDAL_dil_getDevNumByState(2), 0);
}

TEST(NodeList, ListIsASnapshot) {
    diltest::seed({{"mac_text", "02:00:5E:10:00:01"}, {"user_name", "Before"}});
    node_list list;
    ASSERT_NE(list.head, nullptr);
    // The table changes after the read: the listed device goes and another comes. The node must
    // still show the old name, and the new device must not appear behind it, so the list cannot
    // refer back to the live table.
    dil_store::remove_device("02:00:5E:10:00:01");
    diltest::seed({{"mac_text", "02:00:5E:10:00:09"}});
    EXPECT_STREQ(list.head->srcUsr.devNameByUser, "Before");
    EXPECT_EQ(list.head->next, nullptr);
}

// Each text of the layer's record filled to the most characters the library takes, each with its
// own letter: every node field gets exactly its own text, whole.
TEST(FillNode, EveryFieldFromItsOffsetWithItsLength) {
    DilDeviceRecord record{};
    // A different letter per field makes a mix-up visible: a node field filled from the
    // neighbouring record field would show the wrong letter, and one that runs over its end would
    // show two.
    char letter = 'a';
    for (const dil_store::text_field &field : dil_store::record_fields())
        dil_store::set_text(&record, field, std::string(field.width, letter++));
    // These two fields must be set after the loop, which filled them with letters like the rest.
    // The MAC is the key for the lookup below, and UP is what makes devConnStat 1.
    dil_store::set_text(&record, *dil_store::find_field(dil_store::record_fields(), "mac_text"),
                        "02:00:5E:10:00:01");
    dil_store::set_text(&record, *dil_store::find_field(dil_store::record_fields(), "link_state"),
                        "UP");
    ASSERT_GE(dil_store::add_device(record), 0);

    // Expected texts come from the local record and not from the store, so the comparison covers
    // the whole way from add_device to the filled node.
    auto layer_text = [&](const char *name) {
        return std::string(
            dil_store::text(&record, *dil_store::find_field(dil_store::record_fields(), name)));
    };
    DevIdNode node{};
    ASSERT_EQ(libDAL_dil_getDevInfoByMac(&node, "02:00:5E:10:00:01"), 0);
    // Each pair ties a node field to the record field it must come from. The names differ between
    // the two sides, as with devModelByUser and user_model, so this table is the mapping to update
    // when a field is added.
    const std::pair<std::string, std::string> expected[] = {
        {text_of(node.srcUsr.devNameByUser), layer_text("user_name")},
        {text_of(node.srcUsr.devTypeName), layer_text("user_type")},
        {text_of(node.srcUsr.devModelByUser), layer_text("user_model")},
        {text_of(node.srcCRVN.devNameByCRVN), layer_text("crvn_name")},
        {text_of(node.srcCRVN.devTypeName), layer_text("crvn_type")},
        {text_of(node.srcFingResult.devTypeByFing), layer_text("fing_type")},
        {text_of(node.srcFingResult.devBrandByFing), layer_text("fing_brand")},
        {text_of(node.srcFingResult.devModelByFing), layer_text("fing_model")},
        {text_of(node.srcFingResult.devOSByFing), layer_text("fing_os")},
        {text_of(node.srcFingResult.devOSVerByFing), layer_text("fing_os_version")},
        {text_of(node.srcFingResult.devMacVendor), layer_text("mac_vendor")},
        {text_of(node.srcFingResult.devNameByFing), layer_text("fing_name")},
        {text_of(node.srcDhcp.devDhcpVendor), layer_text("dhcp_vendor")},
        {text_of(node.srcDhcp.devDhcpHostName), layer_text("dhcp_host_name")},
        {text_of(node.srcDhcp.devDhcpOpts), layer_text("dhcp_options")},
        {text_of(node.srcBasic.devHostName), layer_text("host_name")},
        {text_of(node.srcBasic.devMacAddr), "02:00:5E:10:00:01"},
        {text_of(node.srcBasic.devIpAddr), layer_text("ip_text")},
        {text_of(node.srcBasic.devConnInteface), layer_text("connected_interface")},
        {text_of(node.srcBasic.devAccessCtrl), layer_text("access_control")},
    };
    for (const auto &[got, want] : expected) EXPECT_EQ(got, want);
    // Spot checks of the lengths the layer's contract gives.
    EXPECT_EQ(text_of(node.srcUsr.devNameByUser).size(), 64u);
    // One character less than the user's name, which may have 64: the two name fields do not share
    // a length.
    EXPECT_EQ(text_of(node.srcCRVN.devNameByCRVN).size(), 63u);
    EXPECT_EQ(text_of(node.srcCRVN.devTypeName).size(), 32u);
    // Fifteen characters is the longest dotted IPv4 text: twelve digits and three dots, as in
    // 255.255.255.255.
    EXPECT_EQ(text_of(node.srcBasic.devIpAddr).size(), 15u);
    EXPECT_EQ(node.srcBasic.devConnStat, 1);
    EXPECT_LT(node.srcUsr.devTypeIndex, 0);  // no category of that name
    // A user type that matches no category gives an empty QoS name and index 0, while devTypeIndex
    // above goes negative. Code that tests for an unknown type has to use the right check for
    // each.
    EXPECT_STREQ(node.srcLegacy.devTypeNameQos, "");
    EXPECT_EQ(node.srcLegacy.devTypeIndexQos, 0);
}

TEST(FillNode, TypeIdsComeFromTheLayer) {
    // The two types take different paths through the checks: the user's type has an id and the
    // other has none, so an index copied from the wrong source would fail.
    diltest::seed(
        {{"mac_text", "02:00:5E:10:00:01"}, {"user_type", "Laptop"}, {"crvn_type", "Smartphone"}});
    DevIdNode node{};
    ASSERT_EQ(libDAL_dil_getDevInfoByMac(&node, "02:00:5E:10:00:01"), 0);
    // The expected id is looked up and not written as a number, so the test follows the category
    // table. The second argument is the length of the text, 6 for Laptop.
    EXPECT_EQ(node.srcUsr.devTypeIndex, get_corvane_device_id("Laptop", 6));
    // Needed beside the equality above, which would also hold if both sides were the same negative
    // "not found" value.
    EXPECT_GE(node.srcUsr.devTypeIndex, 0);
    EXPECT_LT(node.srcCRVN.devTypeIndex, 0);
}

TEST(FillNode, ConnectedOnlyForExactlyUp) {
    // The comparison is exact: another case, a trailing blank or an empty text all count as not
    // connected.
    const std::pair<const char *, int> cases[] = {
        {"UP", 1}, {"up", 0}, {"UP ", 0}, {"DOWN", 0}, {"", 0}};
    for (const auto &[state, connected] : cases) {
        // Each round seeds the same MAC again, so the entry of the round before has to go first,
        // or the lookup might find the old state.
        dil_store::clear();
        diltest::seed({{"mac_text", "02:00:5E:10:00:01"}, {"link_state", state}});
        DevIdNode node{};
        // 7 is neither expected value, so a 0 afterwards proves that the library wrote the field
        // and did not merely leave it alone.
        node.srcBasic.devConnStat = 7;
        ASSERT_EQ(libDAL_dil_getDevInfoByMac(&node, "02:00:5E:10:00:01"), 0);
        EXPECT_EQ(node.srcBasic.devConnStat, connected) << '"' << state << '"';
    }
}

TEST(FillNode, CallersNodeKeepsWhatTheLibraryDoesNotFill) {
    diltest::seed({{"mac_text", "02:00:5E:10:00:01"}, {"user_name", "Den"}});
    DevIdNode node;
    // A non-zero pattern in every byte separates the three outcomes checked below: a field filled
    // from the layer, a field set to empty or zero, and a field left untouched.
    std::memset(&node, 0xA5, sizeof node);
    // The node's own address serves as a recognisable non-null pointer. It is compared and not
    // followed; walking this list would not end.
    DevIdNode *const marker = reinterpret_cast<DevIdNode *>(&node);
    node.next = marker;
    // The copy must come after next is set and before the call, since it is the reference for
    // everything that has to stay unchanged.
    DevIdNode before = node;
    ASSERT_EQ(libDAL_dil_getDevInfoByMac(&node, "02:00:5E:10:00:01"), 0);
    EXPECT_STREQ(node.srcUsr.devNameByUser, "Den");
    // This text was not seeded. The library still writes an empty string over the pattern, so a
    // caller need not clear the node to get rid of old text.
    EXPECT_STREQ(node.srcDhcp.devDhcpOpts, "");
    // This reserved field and lastUpdateTime are zeroed, unlike the reserved areas below, which
    // keep the caller's bytes.
    EXPECT_EQ(node.srcFingResult.reserved_256, 0);
    EXPECT_EQ(node.srcBasic.lastUpdateTime, 0);
    EXPECT_EQ(std::memcmp(node.srcUsr.reserved_64, before.srcUsr.reserved_64,
                          sizeof node.srcUsr.reserved_64),
              0);
    EXPECT_EQ(std::memcmp(node.srcDhcp.reserved_192, before.srcDhcp.reserved_192,
                          sizeof node.srcDhcp.reserved_192),
              0);
    EXPECT_EQ(std::memcmp(node.srcBasic.reserved_114, before.srcBasic.reserved_114,
                          sizeof node.srcBasic.reserved_114),
              0);
    // The usr pair of srcLegacy belongs to the caller: neither its name nor its index is written,
    // unlike the qos pair beside it.
    EXPECT_EQ(std::memcmp(node.srcLegacy.devTypeNameUsr, before.srcLegacy.devTypeNameUsr,
                          sizeof node.srcLegacy.devTypeNameUsr),
              0);
    EXPECT_EQ(node.srcLegacy.devTypeIndexUsr, before.srcLegacy.devTypeIndexUsr);
    // Because next survives, a node that is already linked into a list can be refilled without
    // losing the nodes behind it.
    EXPECT_EQ(node.next, marker);
}

TEST(FillNode, UnknownMacFillsEmptyAndNullsAreRefused) {
    diltest::seed({{"mac_text", "02:00:5E:10:00:01"}, {"user_name", "Den"}});
    DevIdNode node;
    std::memset(&node, 'x', sizeof node);
    // An unknown MAC is not an error: the call returns 0 and empties the fields. To learn whether
    // the device was found, look at devMacAddr, which is empty here.
    EXPECT_EQ(libDAL_dil_getDevInfoByMac(&node, "02:00:5E:10:00:99"), 0);
    EXPECT_STREQ(node.srcUsr.devNameByUser, "");
    EXPECT_STREQ(node.srcBasic.devMacAddr, "");
    EXPECT_EQ(node.srcBasic.devConnStat, 0);
    EXPECT_EQ(node.srcLegacy.devTypeIndexQos, 0);
    // A null node or a null MAC gives -1, so these are told apart from an unknown device.
    EXPECT_EQ(libDAL_dil_getDevInfoByMac(nullptr, "02:00:5E:10:00:01"), -1);
    EXPECT_EQ(libDAL_dil_getDevInfoByMac(&node, nullptr), -1);
}

// The printed block of one node from its 26 values in print order.
std::string print_block(const std::vector<std::string> &values) {
    // Items in brackets are section headings and take no value: 32 items less 6 headings leave the
    // 26 values. devNameByFing and devAccessCtrl are absent because the library does not print
    // them.
    static const char *const items[] = {
        "[srcUsr]",         "devNameByUser",     "devTypeName",      "devTypeIndex",
        "devModelByUser",   "[srcCRVN]",         "devNameByCRVN",    "devTypeName",
        "devTypeIndex",     "[srcFingResult]",   "devTypeByFing",    "devBrandByFing",
        "devModelByFing",   "devOSByFing",       "devOSVerByFing",   "devMacVendor",
        "[srcDhcp]",        "devDhcpVendor",     "devDhcpHostName",  "devDhcpOpts",
        "[srcBasic]",       "devHostName",       "devMacAddr",       "devIpAddr",
        "devConnInteface",  "devConnStat",       "lastUpdateTime",   "[srcLegacy]",
        "devTypeName(qos)", "devTypeIndex(qos)", "devTypeName(usr)", "devTypeIndex(usr)"};
    const std::string prefix = "[libDAL_dil_print_dev_table][N]";
    std::string block;
    size_t value = 0;
    for (const char *item : items) {
        block += prefix + item;
        // at() throws when the caller passes too few values. Too many are caught by the check
        // after the loop.
        if (item[0] != '[') block += ": " + values.at(value++);
        block += "\n";
    }
    EXPECT_EQ(value, values.size());
    return block + prefix + std::string(51, '=') + "\n\n";
}

TEST(PrintNodes, EveryPrintedItemInOrder) {
    diltest::seed({{"mac_text", "02:00:5E:10:00:01"},
                   {"user_name", "Den TV"},
                   {"user_type", "TV"},
                   {"user_model", "X1"},
                   {"crvn_name", "Smart TV"},
                   {"crvn_type", "Gaming"},
                   {"fing_type", "TELEVISION"},
                   {"fing_brand", "Acme"},
                   {"fing_model", "A-55"},
                   {"fing_os", "Tizen"},
                   {"fing_os_version", "6.0"},
                   {"mac_vendor", "Acme Corp"},
                   {"fing_name", "not printed"},
                   {"dhcp_vendor", "udhcp 1.30"},
                   {"dhcp_host_name", "den-tv"},
                   {"dhcp_options", "1,3,6,15"},
                   {"host_name", "den-tv.lan"},
                   {"ip_text", "198.51.100.7"},
                   {"connected_interface", "eth1"},
                   {"link_state", "UP"},
                   {"access_control", "block"}});
    DevIdNode node{};
    ASSERT_EQ(libDAL_dil_getDevInfoByMac(&node, "02:00:5E:10:00:01"), 0);
    // The library does not fill the usr pair, so it is set by hand to give those two lines
    // something to show. The negative index shows that the sign is printed.
    std::strcpy(node.srcLegacy.devTypeNameUsr, "usr");
    node.srcLegacy.devTypeIndexUsr = -3;
    // An empty second node shows that printing follows next, and how missing data looks: empty
    // texts and zeros, with no line left out.
    DevIdNode second{};
    node.next = &second;
    // Switched on after the lookup and just before the capture, so the text compared below starts
    // with the table itself.
    diltest::debug(true);
    diltest::stdout_capture out;
    libDAL_dil_print_dev_table(&node);
    // A null list prints nothing. Any output here would follow the two expected blocks and fail
    // the comparison.
    libDAL_dil_print_dev_table(nullptr);
    std::string tv = std::to_string(get_corvane_device_id("TV", 2));
    std::string gaming = std::to_string(get_corvane_device_id("Gaming", 6));
    EXPECT_EQ(
        diltest::without_line_numbers(out.text()),
        print_block(
            {"Den TV",       "TV",         tv,       "X1",       "Smart TV",   "Gaming",
             gaming,         "TELEVISION", "Acme",   "A-55",     "Tizen",      "6.0",
             "Acme Corp",    "udhcp 1.30", "den-tv", "1,3,6,15", "den-tv.lan", "02:00:5E:10:00:01",
             "198.51.100.7", "eth1",       "1",      "0",        "TV",         "35",
             "usr",          "-3"}) +
            print_block({"", "", "0", "", "", "", "0", "",  "",  "", "",  "", "",
                         "", "", "",  "", "", "", "",  "0", "0", "", "0", "", "0"}));
}

TEST(SearchNodes, FirstExactMatchMovesTheCursor) {
    diltest::seed({{"mac_text", "02:00:5E:10:00:01"}});
    diltest::seed({{"mac_text", "02:00:5E:10:00:0A"}, {"user_name", "second"}});
    node_list list;
    ASSERT_NE(list.head, nullptr);
    diltest::debug(true);
    diltest::stdout_capture out;
    // The search moves the pointer it is given, so it works on a copy. Passing list.head itself
    // would lose the nodes before the match, and the destructor could no longer free them.
    DevIdNode *cursor = list.head;
    // The search compares letter case, so the lower-case spelling misses. A miss leaves the cursor
    // where it was.
    EXPECT_EQ(libDAL_dil_searchDevIdNodeByMac(&cursor, "02:00:5e:10:00:0a"), -1);
    EXPECT_EQ(cursor, list.head);
    EXPECT_EQ(libDAL_dil_searchDevIdNodeByMac(&cursor, "02:00:5E:10:00:0A"), 0);
    EXPECT_STREQ(cursor->srcUsr.devNameByUser, "second");
    // The first node holds this MAC, but the cursor already stands on the second and the search
    // does not go back. To search the whole list, start again from its head.
    EXPECT_EQ(libDAL_dil_searchDevIdNodeByMac(&cursor, "02:00:5E:10:00:01"),
              -1);  // from the cursor on
    EXPECT_STREQ(cursor->srcUsr.devNameByUser, "second");
    DevIdNode *empty = nullptr;
    EXPECT_EQ(libDAL_dil_searchDevIdNodeByMac(&empty, "02:00:5E:10:00:01"), -1);
    EXPECT_EQ(empty, nullptr);
    const std::string p = "[libDAL_dil_searchDevIdNodeByMac][N]";
    EXPECT_EQ(diltest::without_line_numbers(out.text()),
              p + "Not find the mac: 02:00:5e:10:00:0a\n" + p +
                  "find Node mac: 02:00:5E:10:00:0A\n" + p +
                  "Not find the mac: 02:00:5E:10:00:01\n" + p + "Empty List.\n");
}

TEST(MacText, ParsedGroupByGroup) {
    // Missing groups read as 0, leading blanks are skipped and one digit is enough for a group. In
    // "12:34:5678:9a" the third group takes two digits, 56; then 7 stands where a colon is due, so
    // parsing stops and the last three bytes are 0.
    struct {
        const char *text;
        std::vector<unsigned char> bytes;
    } cases[] = {
        {"aa:bb:cc:dd:ee:ff", {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}},
        {"01:02:03", {0x01, 0x02, 0x03, 0, 0, 0}},
        {"  0A:b:C:d:E:f0", {0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0xF0}},
        {"12:34:5678:9a", {0x12, 0x34, 0x56, 0, 0, 0}},
        {"no mac", {0, 0, 0, 0, 0, 0}},
        {"", {0, 0, 0, 0, 0, 0}},
    };
    for (const auto &c : cases) {
        unsigned char bytes[6];
        // The pattern shows that all six bytes are written even when the text has fewer groups or
        // none. Text without a MAC therefore gives the same bytes as a MAC of zeros.
        std::memset(bytes, 0x55, sizeof bytes);
        libDAL_dil_getMacByString(c.text, bytes);
        EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + 6), c.bytes) << '"' << c.text << '"';
    }
    unsigned char bytes[6] = {1, 1, 1, 1, 1, 1};
    libDAL_dil_getMacByString(nullptr, bytes);
    EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + 6), std::vector<unsigned char>(6, 0));
    // There is no result to check with a null output: the test passes if the call returns.
    libDAL_dil_getMacByString("aa:bb", nullptr);
}

}  // namespace
