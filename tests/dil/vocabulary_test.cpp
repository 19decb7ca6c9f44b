// SPDX-License-Identifier: MIT
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "dil_support.h"
#include "fwshared.h"

namespace {

// Compares the library's device-type tables with rows typed in by hand, cell by cell, then looks
// at what the library does with them. The golden rows are also checked against each other, because
// the table tests index the library's arrays with their ids and take their translations as the
// truth. The fingerprint table is approached from two sides: a flat keyword list fixes the order
// of its rows, and groups of keywords fix the pair of names that goes with a keyword. The last
// tests go through library calls instead and observe standard output and a filled node.
struct vocabulary_row {
    int id;
    const char *name;
    const char *translation;  // the other vocabulary's name in the mapping table, or none
};

// One pair of names shared by several fingerprint keywords. The category must be a name of the new
// vocabulary and the old type a name of the old one; FingerprintRowsInOrderWithTheirPairs checks
// both. The same category may stand in several groups with different old types, as "Tablet" does
// not but "Network (Generic)" does.
struct fingerprint_group {
    const char *category;
    const char *old_type;
    const char *keywords;  // comma-separated, in row order
};

// What the vocabularies hold, row by row: the golden rows. They are copied by hand from the
// interface's description of the vocabularies (the names every stored device type means), not
// generated from dil/vocabulary_tables.cpp, so that a slip in either shows as a difference; a
// row changed here changes what the stored names mean. GoldenRowsKeepTheirInvariants checks the
// copy itself.
const vocabulary_row old_types[] = {
    {0, "", nullptr},
    {1, "Amazon Kindle", "Tablet"},
    {2, "Android Device", "Network (Generic)"},
    {3, "Android Phone", "Smart Phone (Generic)"},
    {4, "Android Tablet", "Tablet"},
    {5, "Apple Airport Express", "Router"},
    {6, "Blue-ray Player", "Entertainment (Generic)"},
    {7, "Bridge", "Network (Generic)"},
    {8, "Cable STB", "Media Streamer"},
    {9, "Camera", "Camera"},
    {10, "Router", "Router"},
    {11, "DVR", "Entertainment (Generic)"},
    {12, "Gaming Console", "Gaming"},
    {13, "iMac", "Computer (Generic)"},
    {14, "iPad", "Tablet"},
    {15, "iPad Mini", "Tablet"},
    {16, "iPhone 5/5S/5C", "Smart Phone (Generic)"},
    {17, "iPhone", "Smart Phone (Generic)"},
    {18, "iPod Touch", "Smart Phone (Generic)"},
    {19, "Linux PC", "Computer (Generic)"},
    {20, "Mac Mini", "Computer (Generic)"},
    {21, "Mac Pro", "Computer (Generic)"},
    {22, "Mac Book", "Laptop"},
    {23, "Media Device", "Entertainment (Generic)"},
    {24, "Network Device", "Network (Generic)"},
    {25, "Other STB", "Network (Generic)"},
    {26, "Powerline", "Network (Generic)"},
    {27, "Printer", "Printer"},
    {28, "Repeater", "Network (Generic)"},
    {29, "Satellite STB", "Network (Generic)"},
    {30, "Scanner", "Home Office (Generic)"},
    {31, "Sling Box", "Network (Generic)"},
    {32, "Smart Phone", "Smart Phone (Generic)"},
    {33, "Storage (NAS)", "NAS"},
    {34, "Switch", "Network (Generic)"},
    {35, "TV", "TV"},
    {36, "Tablet", "Tablet"},
    {37, "Unix PC", "Computer (Generic)"},
    {38, "Windows PC", "Computer (Generic)"},
    {39, "Surface", "Laptop"},
    {40, "WiFi Extender", "Extender"},
    {41, "Apple TV", "Media Streamer"},
    {42, "AV Receiver", nullptr},
    {43, "Chromcast", nullptr},
    {44, "Google Nexus 5", nullptr},
    {45, "Google Nexus 7", nullptr},
    {46, "Google Nexus 10", nullptr},
    {47, "Other", nullptr},
    {48, "QB7100TS", nullptr},
    {49, "QB7300TS", nullptr},
    {50, "VoIP", nullptr},
    {51, "iPhone 6/6 Plus", nullptr},
    {52, "END_OF_FILE", nullptr},
};

// Here the translation runs the other way, from a new category to an old type, and it does not
// undo the first table: old "Mac Book" becomes "Laptop", but "Laptop" becomes "Windows PC". Ids 1
// to 28 carry a translation; the empty first row and the end marker have none.
const vocabulary_row new_categories[] = {
    {0, "", nullptr},
    {1, "Computer (Generic)", "Windows PC"},
    {2, "Laptop", "Windows PC"},
    {3, "Desktop", "Windows PC"},
    {4, "Entertainment (Generic)", "Media Device"},
    {5, "TV", "TV"},
    {6, "Media Streamer", "Media Device"},
    {7, "Gaming", "Gaming Device"},
    {8, "Smart Speaker", "Media Device"},
    {9, "Home Office (Generic)", "Network Device"},
    {10, "Printer", "Printer"},
    {11, "IoT (Generic)", "Network Device"},
    {12, "Smart Plug", "Network Device"},
    {13, "Fridge", "Network Device"},
    {14, "Light", "Network Device"},
    {15, "Thermostat", "Network Device"},
    {16, "Frame", "Network Device"},
    {17, "Smart Phone (Generic)", "Smart Phone"},
    {18, "Tablet", "Tablet"},
    {19, "Network (Generic)", "Network Device"},
    {20, "NAS", "Storage (NAS)"},
    {21, "Router", "Router"},
    {22, "Extender", "WiFi Extender"},
    {23, "IP Phone", "Network Device"},
    {24, "Security (Generic)", "Network Device"},
    {25, "Camera", "Camera"},
    {26, "Doorbell", "Network Device"},
    {27, "Smart Lock", "Network Device"},
    {28, "Wearable (Generic)", "Network Device"},
    {29, "END_OF_FILE", nullptr},
};

// The position in this list is the row number in fingSrcMapping, so a keyword put in the wrong
// place fails even when its pair is right. A new keyword has to go in here at its row and also
// into one of the groups below.
const char *const fingerprint_keywords[] = {
    "GENERIC",
    "MOBILE",
    "IPAD",
    "TABLET",
    "IPOD",
    "EBOOK",
    "EREADER",
    "WATCH",
    "GLASSES",
    "WEARABLE",
    "CAR",
    "MEDIAPLAYER",
    "MEDIA_SERVER",
    "MEDIA",
    "MEDIA_PLAYER",
    "TV",
    "TELEVISION",
    "GAMECONSOLE",
    "CONSOLE",
    "GAME_CONSOLE",
    "STREAMING_DONGLE",
    "LOUDSPEAKER",
    "AVRECEIVER",
    "SOUND_SYSTEM",
    "STREAMING",
    "STB",
    "DISCPLAYER",
    "DISC_PLAYER",
    "SATELLITE",
    "MUSIC",
    "REMOTE_CONTROL",
    "RADIO",
    "CAMERA",
    "VIDEO_CAMERA",
    "PHOTO_CAMERA",
    "PHOTOS",
    "MICROPHONE",
    "PROJECTOR",
    "COMPUTER",
    "LAPTOP",
    "IMAC",
    "DESKTOP",
    "FAX",
    "PRINTER",
    "VOICEMAIL",
    "PHONE",
    "PRINT",
    "SCANNER",
    "POS",
    "CLOCK",
    "BARCODE",
    "SURVEILLANCE",
    "WEBCAM",
    "SURVEILLANCE_CAMERA",
    "SMART_HOME",
    "WALLPLUG",
    "SMART_PLUG",
    "LIGHT",
    "VOICE_CONTROL",
    "THERMOSTAT",
    "POWER_SYSTEM",
    "SOLAR_PANEL",
    "ENERGYMETER",
    "SMART_METER",
    "AIR_CONDITIONER",
    "HEATING",
    "APPLIANCE",
    "WASHER",
    "FRIDGE",
    "CLEANER",
    "SLEEP",
    "GARAGE",
    "SPRINKLER",
    "ELECTRIC",
    "BELL",
    "KEY_LOCK",
    "CONTROL_PANEL",
    "SMART_CONTROLLER",
    "SCALE",
    "TOY",
    "ROBOT",
    "WEATHER",
    "HEALTH",
    "HEALTH_MONITOR",
    "BABY_MONITOR",
    "PET_MONITOR",
    "ALARM",
    "MOTIONDETECTOR",
    "MOTION_DETECTOR",
    "SMOKE",
    "HUMIDITY",
    "PRESSURE",
    "VOLUME",
    "SENSOR",
    "FINGBOX",
    "DOMOTZ_BOX",
    "ROUTER",
    "WIFI",
    "ACCESSPOINT",
    "WIFI_EXTENDER",
    "HARDDISK",
    "NASSTORAGE",
    "RAID",
    "TAPE",
    "SAN",
    "BACKUP",
    "NAS_STORAGE",
    "MODEM",
    "SWITCH",
    "GATEWAY",
    "FIREWALL",
    "NASACCESS",
    "VPN",
    "ETHERNETPLUG",
    "POE_PLUG",
    "USB",
    "SMALLCELL",
    "SMALL_CELL",
    "CLOUD",
    "BATTERY",
    "NETWORK_APPLIANCE",
    "VIRTUAL_MACHINE",
    "SERVER",
    "TERMINAL",
    "EMAIL",
    "MAIL",
    "INBOX",
    "MAIL_SERVER",
    "FILE",
    "FILE_SERVER",
    "PROXY",
    "PROXY_SERVER",
    "WEB",
    "WEB_SERVER",
    "DOMAIN",
    "DOMAIN_SERVER",
    "COLLABORATION",
    "COMMUNICATION",
    "DATABASE",
    "RASPBERRY",
    "ARDUINO",
    "PROCESSOR",
    "EXPANSION_CARD",
    "CIRCUIT_CARD",
    "RFID",
};

// The same keywords again, gathered by the pair they stand for. Neighbouring string literals are
// joined without a separator, so a list that goes on in the next literal needs its comma before
// the closing quote: without the one after "ETHERNETPLUG" the split would give the single keyword
// "ETHERNETPLUGPOE_PLUG", and the count of 145 would be one short.
const fingerprint_group fingerprint_groups[] = {
    {"Network (Generic)", "Network Device",
     "GENERIC,CLOCK,FINGBOX,DOMOTZ_BOX,MODEM,GATEWAY,FIREWALL,NASACCESS,VPN,ETHERNETPLUG,"
     "POE_PLUG,USB,SMALLCELL,SMALL_CELL,CLOUD,BATTERY,NETWORK_APPLIANCE,RASPBERRY,ARDUINO,"
     "PROCESSOR,EXPANSION_CARD,CIRCUIT_CARD,RFID"},
    {"Network (Generic)", "Satellite STB", "SATELLITE"},
    {"Network (Generic)", "Media Device", "PHOTOS,MICROPHONE"},
    {"Network (Generic)", "Repeater", "WIFI"},
    {"Network (Generic)", "Switch", "SWITCH"},
    {"Smart Phone (Generic)", "Smart Phone", "MOBILE"},
    {"Smart Phone (Generic)", "iPod Touch", "IPOD"},
    {"Tablet", "Tablet", "IPAD,TABLET,EBOOK,EREADER"},
    {"Wearable (Generic)", "Network Device", "WATCH,GLASSES,WEARABLE,HEALTH,HEALTH_MONITOR"},
    {"IoT (Generic)", "Network Device",
     "CAR,SMART_HOME,POWER_SYSTEM,SOLAR_PANEL,ENERGYMETER,SMART_METER,AIR_CONDITIONER,HEATING,"
     "APPLIANCE,WASHER,CLEANER,SLEEP,GARAGE,SPRINKLER,ELECTRIC,CONTROL_PANEL,SMART_CONTROLLER,"
     "SCALE,TOY,ROBOT,WEATHER,HUMIDITY,PRESSURE,VOLUME,SENSOR"},
    {"Entertainment (Generic)", "Media Device",
     "MEDIAPLAYER,MEDIA_SERVER,MEDIA,MEDIA_PLAYER,LOUDSPEAKER,AVRECEIVER,SOUND_SYSTEM,DISCPLAYER,"
     "DISC_PLAYER,MUSIC,RADIO,PROJECTOR"},
    {"Entertainment (Generic)", "Network Device", "REMOTE_CONTROL"},
    {"TV", "TV", "TV,TELEVISION"},
    {"Gaming", "Gaming Console", "GAMECONSOLE,CONSOLE,GAME_CONSOLE"},
    {"Media Streamer", "Media Device", "STREAMING_DONGLE,STREAMING,STB"},
    {"Camera", "Camera",
     "CAMERA,VIDEO_CAMERA,PHOTO_CAMERA,SURVEILLANCE,WEBCAM,SURVEILLANCE_CAMERA,BABY_MONITOR,"
     "PET_MONITOR"},
    {"Computer (Generic)", "Windows PC", "COMPUTER"},
    {"Computer (Generic)", "Network Device",
     "VIRTUAL_MACHINE,SERVER,TERMINAL,EMAIL,MAIL,INBOX,MAIL_SERVER,FILE,FILE_SERVER,PROXY,"
     "PROXY_SERVER,WEB,WEB_SERVER,DOMAIN,DOMAIN_SERVER,COLLABORATION,COMMUNICATION,DATABASE"},
    {"Laptop", "Windows PC", "LAPTOP"},
    {"Desktop", "Windows PC", "IMAC,DESKTOP"},
    {"Printer", "Printer", "FAX,PRINTER"},
    {"IP Phone", "Network Device", "VOICEMAIL,PHONE"},
    {"Home Office (Generic)", "Scanner", "PRINT,SCANNER"},
    {"Home Office (Generic)", "Network Device", "POS,BARCODE"},
    {"Smart Plug", "Network Device", "WALLPLUG,SMART_PLUG"},
    {"Light", "Network Device", "LIGHT"},
    {"Smart Speaker", "Network Device", "VOICE_CONTROL"},
    {"Thermostat", "Network Device", "THERMOSTAT"},
    {"Fridge", "Network Device", "FRIDGE"},
    {"Doorbell", "Network Device", "BELL"},
    {"Smart Lock", "Network Device", "KEY_LOCK"},
    {"Security (Generic)", "Network Device", "ALARM,MOTIONDETECTOR,MOTION_DETECTOR,SMOKE"},
    {"Router", "Router", "ROUTER"},
    {"Extender", "WiFi Extender", "ACCESSPOINT,WIFI_EXTENDER"},
    {"NAS", "Storage (NAS)", "HARDDISK,NASSTORAGE,RAID,TAPE,SAN,BACKUP,NAS_STORAGE"},
};

// Cuts at commas and trims nothing, so a space after a comma would become part of the keyword. The
// result has at least one part: an empty text gives one empty string, and a comma at the end gives
// an empty last part.
std::vector<std::string> split(const std::string &text) {
    std::vector<std::string> parts;
    size_t start = 0;
    // For "FAX,PRINTER" the first round finds the comma at 3, stores "FAX" and moves start to 4;
    // the next search finds none and ends the loop.
    for (size_t comma; (comma = text.find(',', start)) != std::string::npos; start = comma + 1)
        parts.push_back(text.substr(start, comma - start));
    // The text after the last comma has no comma to end it, so the loop leaves it over; here it is
    // "PRINTER", or the whole text when there was no comma.
    parts.push_back(text.substr(start));
    return parts;
}

// Every cell of a table: a name of at most 23 characters, NUL-padded to its 32 bytes.
void expect_padded_cells(const char *cells, size_t bytes, const char *table) {
    // The table is walked as flat bytes, so a cell number in a message counts across the columns:
    // in a table of two columns, cell 3 is the second column of row 1.
    for (size_t offset = 0; offset < bytes; offset += 32) {
        const char *cell = cells + offset;
        // The bound keeps a cell without a NUL from running into its neighbour; such a cell gives
        // length 32 and fails the next check.
        size_t length = strnlen(cell, 32);
        // 23 is the length of "Entertainment (Generic)", the longest name in the golden rows: 13
        // letters, a space and 9 more characters.
        EXPECT_LE(length, 23u) << table << " cell " << offset / 32;
        // Bytes after the name matter too, since leftovers there would not show in a string
        // comparison. The assertion leaves this function at the first bad byte, so the rest of
        // that table goes unchecked while the calling test goes on with the next table.
        for (size_t i = length; i < 32; ++i)
            ASSERT_EQ(cell[i], '\0') << table << " cell " << offset / 32 << " byte " << i;
    }
}

// The copy is whole and consistent before it is compared: ids 0, 1, ... in order, each name once,
// each translation a name of the other vocabulary (but the one the firmware's table has without a
// match: new "Gaming" to "Gaming Device", where the old type is "Gaming Console"; the lookups say
// so, see VocabularyLookups), the end marker last.
TEST(Vocabulary, GoldenRowsKeepTheirInvariants) {
    // A name listed here is excused from the check that translations exist in the other
    // vocabulary. Adding one hides a misspelt translation, so it belongs here only if the
    // library's table really holds it.
    const std::set<std::string> unmatched = {"Gaming Device"};
    // The rows are taken by reference to the array, so that its length is kept and the range loop
    // works for both tables, though they differ in size.
    auto names_of = [](const auto &rows) {
        std::set<std::string> names;
        for (const vocabulary_row &row : rows) names.insert(row.name);
        return names;
    };
    // A set drops repeated names, which is what lets its size be compared with the number of rows
    // below.
    const std::set<std::string> old_names = names_of(old_types), new_names = names_of(new_categories);
    struct vocabulary {
        const char *what;
        const vocabulary_row *rows;
        size_t size;
        // References, not copies: the sets they refer to are the two locals above and outlive this
        // array. Each entry has them the opposite way round, its own names first and the other
        // vocabulary's second.
        const std::set<std::string> &names, &other_names;
    } vocabularies[] = {
        {"old", old_types, std::size(old_types), old_names, new_names},
        {"new", new_categories, std::size(new_categories), new_names, old_names},
    };
    for (const vocabulary &v : vocabularies) {
        SCOPED_TRACE(v.what);
        // Equal sizes mean that no name was dropped as a duplicate. The empty name and the end
        // marker count as names here, so 53 old rows must give 53 names.
        EXPECT_EQ(v.names.size(), v.size) << "a name twice";
        EXPECT_STREQ(v.rows[0].name, "");
        EXPECT_STREQ(v.rows[v.size - 1].name, "END_OF_FILE");
        for (size_t i = 0; i < v.size; ++i) {
            // Other tests use the id as an index into the library's arrays, so an id that differs
            // from its position would compare the wrong cells or reach outside the table.
            EXPECT_EQ(v.rows[i].id, static_cast<int>(i)) << v.rows[i].name;
            // Rows without a translation have nothing to look up and are skipped, as are the
            // excused names; the remaining translations must be spelt exactly as in the other
            // vocabulary.
            if (v.rows[i].translation && !unmatched.count(v.rows[i].translation)) {
                EXPECT_EQ(v.other_names.count(v.rows[i].translation), 1u) << v.rows[i].name;
            }
        }
    }
}

// Sizes in bytes are rows times columns times 32: 53 x 32 = 1696 and 30 x 32 = 960 for the name
// lists, 41 x 2 x 32 = 2624 and 28 x 2 x 32 = 1792 for the mappings, 145 x 3 x 32 = 13920 for the
// fingerprints. Adding a row or widening a cell changes these numbers, and the golden rows have to
// follow.
TEST(Vocabulary, TablesHaveTheirExportedShapes) {
    EXPECT_EQ(sizeof old_crvn_type_mapping, 1696u);
    EXPECT_EQ(sizeof new_crvn_type_mapping, 960u);
    EXPECT_EQ(sizeof oldSrcMapping, 2624u);
    EXPECT_EQ(sizeof newSrcMapping, 1792u);
    EXPECT_EQ(sizeof fingSrcMapping, 13920u);
    EXPECT_EQ(std::size(oldSrcMapping), 41u);
    EXPECT_EQ(std::size(newSrcMapping), 28u);
    EXPECT_EQ(std::size(fingSrcMapping), 145u);
    // The address of the very first character hands a table of two or three dimensions to the
    // helper as one run of bytes, which works because arrays have no gaps between their elements.
    expect_padded_cells(&old_crvn_type_mapping[0][0], sizeof old_crvn_type_mapping, "old");
    expect_padded_cells(&new_crvn_type_mapping[0][0], sizeof new_crvn_type_mapping, "new");
    expect_padded_cells(&oldSrcMapping[0][0][0], sizeof oldSrcMapping, "oldSrc");
    expect_padded_cells(&newSrcMapping[0][0][0], sizeof newSrcMapping, "newSrc");
    expect_padded_cells(&fingSrcMapping[0][0][0], sizeof fingSrcMapping, "fingSrc");
}

TEST(Vocabulary, OldTypesByIdWithTheirNewCategory) {
    // Must stop the test when it fails: the loop indexes the library's table with golden ids, and
    // a shorter table would be read past its end.
    ASSERT_EQ(std::size(old_types), std::size(old_crvn_type_mapping));
    for (const vocabulary_row &row : old_types) {
        EXPECT_STREQ(old_crvn_type_mapping[row.id], row.name) << "id " << row.id;
        // The mapping table has 41 rows, for ids 1 to 41. The empty name and ids 42 to 52 have no
        // row, and indexing with id - 1 would leave the array, so these rows are left after their
        // name has been compared.
        if (row.id < 1 || row.id > 41) {
            // Keeps the golden rows honest as well: a translation written beside id 42 or higher
            // would otherwise go unnoticed, as no mapping row is compared with it.
            EXPECT_EQ(row.translation, nullptr);
            continue;
        }
        // The mapping starts with id 1 at row 0, hence the shift by one: "Apple TV" has id 41 and
        // stands in row 40, with "Media Streamer" beside it.
        EXPECT_STREQ(oldSrcMapping[row.id - 1][0], row.name) << "id " << row.id;
        EXPECT_STREQ(oldSrcMapping[row.id - 1][1], row.translation) << "id " << row.id;
    }
}

// The counterpart for the other direction, where the mapping covers the whole vocabulary except
// the empty name and the end marker: ids 1 to 28 stand in rows 0 to 27. "Gaming Device" is
// expected here as it stands, although it is no old type.
TEST(Vocabulary, NewCategoriesByIdWithTheirOldType) {
    ASSERT_EQ(std::size(new_categories), std::size(new_crvn_type_mapping));
    for (const vocabulary_row &row : new_categories) {
        EXPECT_STREQ(new_crvn_type_mapping[row.id], row.name) << "id " << row.id;
        if (row.id < 1 || row.id > 28) continue;
        EXPECT_STREQ(newSrcMapping[row.id - 1][0], row.name) << "id " << row.id;
        EXPECT_STREQ(newSrcMapping[row.id - 1][1], row.translation) << "id " << row.id;
    }
}

TEST(Vocabulary, FingerprintRowsInOrderWithTheirPairs) {
    ASSERT_EQ(std::size(fingerprint_keywords), std::size(fingSrcMapping));
    std::map<std::string, std::pair<std::string, std::string>> pair_of;
    // Turns the groups into a lookup from keyword to pair. A keyword that is in two groups, or
    // twice in one, makes emplace report false and ends the test, since it would be unclear which
    // pair is meant.
    for (const fingerprint_group &group : fingerprint_groups)
        for (const std::string &keyword : split(group.keywords))
            ASSERT_TRUE(pair_of.emplace(keyword, std::pair(group.category, group.old_type)).second)
                << keyword;
    // With the keywords known to be distinct, an equal count shows that none was left out of the
    // groups or invented there; the loop below then finds the keyword of each row.
    ASSERT_EQ(pair_of.size(), std::size(fingSrcMapping));

    // Collected from the library's own name tables, not from the golden rows, so that the last two
    // checks tell whether the library's tables agree among themselves.
    std::set<std::string> new_names, old_names;
    for (const auto &cell : new_crvn_type_mapping) new_names.insert(cell);
    for (const auto &cell : old_crvn_type_mapping) old_names.insert(cell);
    for (size_t row = 0; row < std::size(fingSrcMapping); ++row) {
        const auto &cells = fingSrcMapping[row];
        // Checks the order. The pair is then looked up by the keyword the row really holds, so a
        // misplaced row reports its position here but not a wrong pair as well.
        EXPECT_STREQ(cells[0], fingerprint_keywords[row]) << "row " << row;
        auto expected = pair_of.find(cells[0]);
        // Has to end the test on failure, because the lines below read through the iterator.
        ASSERT_NE(expected, pair_of.end()) << cells[0];
        EXPECT_EQ(cells[1], expected->second.first) << cells[0];
        EXPECT_EQ(cells[2], expected->second.second) << cells[0];
        EXPECT_EQ(new_names.count(cells[1]), 1u) << cells[1];
        // No exception is needed for gaming here: these rows give "Gaming Console", which the old
        // vocabulary has, unlike the "Gaming Device" of newSrcMapping.
        EXPECT_EQ(old_names.count(cells[2]), 1u) << cells[2];
    }
}

// Reads the tables as a caller without their length would: from id 1, past the empty name, up to
// the marker. 53 rows less those two leave 51 names, and 30 rows leave 28.
TEST(Vocabulary, WalkingFromRowOneToTheEndMarker) {
    auto walk = [](const char(*rows)[32], std::vector<std::string> &names) {
        // Nothing but the marker ends this loop, so it has to stay the last row of both tables.
        for (int id = 1; std::strcmp(rows[id], "END_OF_FILE") != 0; ++id) names.push_back(rows[id]);
    };
    std::vector<std::string> old_names, new_names;
    walk(old_crvn_type_mapping, old_names);
    walk(new_crvn_type_mapping, new_names);
    // An assertion, because front and back must not be called on an empty vector.
    ASSERT_EQ(old_names.size(), 51u);
    EXPECT_EQ(old_names.front(), "Amazon Kindle");
    EXPECT_EQ(old_names.back(), "iPhone 6/6 Plus");
    ASSERT_EQ(new_names.size(), 28u);
    EXPECT_EQ(new_names.front(), "Computer (Generic)");
    EXPECT_EQ(new_names.back(), "Wearable (Generic)");
}

TEST(DebugInfo, PrintsOnlyWhileDilDebugIsExactlyOne) {
    // Near misses of "1": a longer number, a space on either side, a word. They show that the
    // value is compared as a whole and not converted to a number, which would accept " 1".
    for (const char *value : {"", "0", "10", " 1", "1 ", "true"}) {
        tolmNvramConfig_set("dil_debug", value);
        diltest::stdout_capture out;
        DEBUG_INFO("[%s][%d]x\n", "f", 1);
        EXPECT_EQ(out.text(), "") << '"' << value << '"';
    }
    tolmNvramConfig_set("dil_debug", "1");
    diltest::stdout_capture out;
    // Arguments are formatted as by printf and nothing is added, so the second message continues
    // on the same line; 42 with %03d comes out as 042.
    DEBUG_INFO("[%s][%d]%s", "f", 7, "no line feed added");
    DEBUG_INFO("|%03d|\n", 42);
    EXPECT_EQ(out.text(), "[f][7]no line feed added|042|\n");
}

// The lookups, seen where the library uses them: the legacy type of a filled node.
struct legacy_case {
    const char *user_type;
    const char *maker_type;
    // The name is filled when the type is a new category with a translation. An old type that is
    // not also a category, such as "Amazon Kindle", leaves it empty.
    const char *legacy_name;
    // Looked up from the type itself, not from its translation: "Laptop" translates to "Windows
    // PC", an old type with id 38, yet gets 0. Only names with a mapping row are found, so "Apple
    // TV" gives 41 but "AV Receiver", id 42 in the name table, gives 0.
    int legacy_id;
    // What the lookups print, with N in place of the source line. The number before a translated
    // name is the mapping row, one less than the id: "Gaming" has id 7 and prints 6.
    std::string debug_lines;
};

// "TV" is a name in both vocabularies and so gets a name and an id. The pairs with two types show
// that the user's wins, even where it has no legacy id and the maker's has one. "tv" and "TV "
// show that case and spaces count.
const legacy_case legacy_cases[] = {
    {"Amazon Kindle", "", "", 1, ""},
    {"Apple TV", "", "", 41, ""},
    {"AV Receiver", "", "", 0,
     "[find_crvn_id_by_crvn_type][N]Cannot find the device type id of: AV Receiver\n"},
    {"VoIP", "", "", 0, "[find_crvn_id_by_crvn_type][N]Cannot find the device type id of: VoIP\n"},
    {"Gaming", "", "Gaming Device", 0,
     "[find_old_crvn_type_by_new][N]6: Gaming Device\n"
     "[find_crvn_id_by_crvn_type][N]Cannot find the device type id of: Gaming\n"},
    {"Wearable (Generic)", "", "Network Device", 0,
     "[find_old_crvn_type_by_new][N]27: Network Device\n"
     "[find_crvn_id_by_crvn_type][N]Cannot find the device type id of: Wearable (Generic)\n"},
    {"TV", "Laptop", "TV", 35, "[find_old_crvn_type_by_new][N]4: TV\n"},
    {"", "TV", "TV", 35, "[find_old_crvn_type_by_new][N]4: TV\n"},
    {"Laptop", "TV", "Windows PC", 0,
     "[find_old_crvn_type_by_new][N]1: Windows PC\n"
     "[find_crvn_id_by_crvn_type][N]Cannot find the device type id of: Laptop\n"},
    {"tv", "", "", 0, "[find_crvn_id_by_crvn_type][N]Cannot find the device type id of: tv\n"},
    {"TV ", "", "", 0, "[find_crvn_id_by_crvn_type][N]Cannot find the device type id of: TV \n"},
    {"END_OF_FILE", "", "", 0,
     "[find_crvn_id_by_crvn_type][N]Cannot find the device type id of: END_OF_FILE\n"},
    {"", "", "", 0, "[find_crvn_id_by_crvn_type][N]Cannot find the device type id of: \n"},
};

TEST(VocabularyLookups, LegacyTypeOfTheUsersElseTheMakersType) {
    // The expected lines come from debug output, which is printed only while the setting is on.
    diltest::debug(true);
    for (const legacy_case &c : legacy_cases) {
        SCOPED_TRACE(std::string("user type \"") + c.user_type + "\", maker type \"" +
                     c.maker_type + '"');
        // All cases use the same address, so the previous case's values must be gone before new
        // ones are seeded.
        dil_store::clear();
        diltest::seed({{"mac_text", "02:00:5E:10:00:01"},
                       {"user_type", c.user_type},
                       {"crvn_type", c.maker_type}});
        DevIdNode node{};
        // Starts after the seeding, so that the text holds the output of the query alone.
        diltest::stdout_capture out;
        // A type that has no legacy match is no failure of the call: it returns 0 for those cases
        // as well.
        ASSERT_EQ(libDAL_dil_getDevInfoByMac(&node, "02:00:5E:10:00:01"), 0);
        EXPECT_EQ(diltest::without_line_numbers(out.text()), c.debug_lines);
        EXPECT_STREQ(node.srcLegacy.devTypeNameQos, c.legacy_name);
        EXPECT_EQ(node.srcLegacy.devTypeIndexQos, c.legacy_id);
    }
}

}  // namespace
