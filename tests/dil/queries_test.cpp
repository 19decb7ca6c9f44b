// SPDX-License-Identifier: MIT
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>

#include "dil_support.h"
#include "fwshared.h"

namespace {

constexpr const char *mac = "02:00:5E:10:00:01";
using query = int (*)(const char *, char *, int);

// What one query did, in one value: its return code, the text it left in the buffer and its debug
// output. After a result of -1 the value may be just the filler from ask, so check the result
// first.
struct answer {
    int result;
    std::string value;
    std::string log;  // debug lines, line numbers as N
};

answer ask(query function, int size = 64, const char *device = mac) {
    diltest::debug(true);
    char buffer[128];
    // The filler serves two checks: a text that was not terminated stands out in the value, and
    // any write beyond the given size can be found below.
    std::memset(buffer, '#', sizeof buffer);
    diltest::stdout_capture out;
    int result = function(device, buffer, size);
    // strnlen bounds the read, because a query that refuses or finds nothing may leave the buffer
    // without a terminator.
    answer a{result, std::string(buffer, strnlen(buffer, sizeof buffer)),
             diltest::without_line_numbers(out.text())};
    // The query is told a size smaller than the real buffer, so a write beyond that size lands in
    // memory the test owns and is reported with its position. This needs size to stay at or below
    // 128.
    for (int i = size; i < static_cast<int>(sizeof buffer); ++i)
        if (buffer[i] != '#')
            ADD_FAILURE() << "byte " << i << " past the buffer's size was written";
    return a;
}

// A query prints this bare line when it has found a source for its value. The line with the value
// itself is separate and does not follow in every case.
std::string trace(const char *function) { return std::string("[") + function + "][N]\n"; }

struct name_case {
    const char *what;
    const char *user_name, *fing_name, *maker_name;
    int size;
    int result;
    const char *value;
    // Tells whether the line with the found name is expected too. In the table it is true exactly
    // where the result is 0.
    bool value_line;
};

// A user name wins, then the fingerprint name, then the maker's. The result is 1 when the user
// name differs from the maker's, and 0 when they agree or another source is used. The comparison
// is made on the text as cut by the buffer: "Living TV" needs 10 bytes with its terminator, so at
// 9 it becomes "Living T" and the result is 1.
const name_case name_cases[] = {
    {"user name equals the maker's", "Living TV", "fing", "Living TV", 64, 0, "Living TV", true},
    {"user renamed the device", "Den TV", "fing", "Living TV", 64, 1, "Den TV", false},
    {"user name cut by the buffer", "Living TV", "", "Living TV", 7, 1, "Living", false},
    {"maker name longer than the user's", "Living", "", "Living TV", 64, 1, "Living", false},
    {"no user name: fingerprint name", "", "Galaxy S9", "Samsung phone", 64, 0, "Galaxy S9", true},
    {"only the maker's name", "", "", "Samsung phone", 64, 0, "Samsung phone", true},
    {"no name at all", "", "", "", 64, -1, "", false},
    // The whole text is compared, up to its last character and its length.
    {"names differing in the last character", "Living room TV 1", "", "Living room TV 2", 64, 1,
     "Living room TV 1", false},
    {"user name one character longer", "Living room TV 1", "", "Living room TV ", 64, 1,
     "Living room TV 1", false},
    {"buffer holding the name exactly", "Living TV", "", "Living TV", 10, 0, "Living TV", true},
    {"buffer one byte short", "Living TV", "", "Living TV", 9, 1, "Living T", false},
};

TEST(DeviceName, OrderOfPreferenceAndRenamedUserNames) {
    for (const name_case &c : name_cases) {
        SCOPED_TRACE(c.what);
        // Every case uses the same MAC, so names left from the case before would mix with the new
        // ones.
        dil_store::clear();
        diltest::seed({{"mac_text", mac},
                       {"user_name", c.user_name},
                       {"fing_name", c.fing_name},
                       {"crvn_name", c.maker_name}});
        answer a = ask(libDAL_dil_get_device_name, c.size);
        EXPECT_EQ(a.result, c.result);
        const std::string p = "[libDAL_dil_get_device_name][N]";
        // With no name the log is a single line without the bare trace line, and the buffer is not
        // checked, since there is no value to expect.
        if (c.result < 0) {
            EXPECT_EQ(a.log, p + "Device Name not defined.\n");
            continue;
        }
        EXPECT_EQ(a.value, c.value);
        EXPECT_EQ(a.log, trace("libDAL_dil_get_device_name") +
                             (c.value_line ? p + "Device Name: \"" + c.value + "\".\n" : ""));
    }
}

// The trace line's number says which source a query took.
TEST(DeviceName, TraceLineNamesTheSourceTaken) {
    auto trace_line =
        [](std::initializer_list<std::pair<std::string_view, std::string_view>> fields) {
            dil_store::clear();
            diltest::seed(fields);
            diltest::debug(true);
            char buffer[64];
            diltest::stdout_capture out;
            libDAL_dil_get_device_name(mac, buffer, sizeof buffer);
            std::string text = out.text();
            // Returns just the first line with its source line number still in it. The number is
            // the whole point here, so without_line_numbers must not be used.
            return text.substr(0, text.find('\n'));
        };
    // All three sources give the same name "a", so the value cannot tell them apart and a
    // difference must come from the number in the trace line.
    std::string user = trace_line({{"mac_text", mac}, {"user_name", "a"}, {"crvn_name", "a"}});
    std::string fing = trace_line({{"mac_text", mac}, {"fing_name", "a"}});
    std::string maker = trace_line({{"mac_text", mac}, {"crvn_name", "a"}});
    // Checks the form of the line first. Without it, the comparisons below could pass on lines
    // that are no trace lines at all.
    EXPECT_TRUE(std::regex_match(user, std::regex(R"(\[libDAL_dil_get_device_name\]\[[0-9]+\])")))
        << user;
    EXPECT_NE(user, fing);
    EXPECT_NE(fing, maker);
    EXPECT_NE(user, maker);
}

TEST(DeviceModelAndType, ModelPrefersTheUsersTypeTakesOnlyTheUsers) {
    // Both sources have a model, but the type is set for the fingerprint alone. One device thus
    // shows the preference for the user's model and the lack of a fallback for the type.
    diltest::seed({{"mac_text", mac},
                   {"user_model", "X1"},
                   {"fing_model", "A-55"},
                   {"fing_type", "TELEVISION"}});
    const std::string model = "[libDAL_dil_get_device_model][N]",
                      type = "[libDAL_dil_get_device_type][N]";
    answer a = ask(libDAL_dil_get_device_model);
    EXPECT_EQ(a.result, 0);
    EXPECT_EQ(a.value, "X1");
    EXPECT_EQ(a.log, model + "\n" + model + "Device Model: \"X1\".\n");
    a = ask(libDAL_dil_get_device_type);  // a fingerprint type is no user type
    EXPECT_EQ(a.result, -1);
    // The type query words its messages as "Device Model" too; only the function name in the
    // prefix tells the two queries apart in a log.
    EXPECT_EQ(a.log, type + "Device Model not defined.\n");

    // The user's model has to go, or the fallback to the fingerprint model would not be reached.
    dil_store::clear();
    diltest::seed({{"mac_text", mac}, {"fing_model", "A-55"}, {"user_type", "TV"}});
    a = ask(libDAL_dil_get_device_model);
    EXPECT_EQ(a.result, 0);
    EXPECT_EQ(a.value, "A-55");
    a = ask(libDAL_dil_get_device_type);
    EXPECT_EQ(a.result, 0);
    EXPECT_EQ(a.value, "TV");
    EXPECT_EQ(a.log, type + "\n" + type + "Device Model: \"TV\".\n");
}

TEST(InterfaceAndAddress, ValueOrNotDefined) {
    diltest::seed(
        {{"mac_text", mac}, {"connected_interface", "ath01"}, {"ip_text", "198.51.100.23"}});
    // A device that the layer holds, but without address or interface: the queries must answer -1
    // for a missing value as well as for a missing device.
    diltest::seed({{"mac_text", "02:00:5E:10:00:02"}});
    const std::string conn = "[libDAL_dil_get_device_connected_interface][N]",
                      ip = "[libDAL_dil_get_device_ip][N]";
    answer a = ask(libDAL_dil_get_device_connected_interface);
    EXPECT_EQ(a.result, 0);
    EXPECT_EQ(a.value, "ath01");
    EXPECT_EQ(a.log, conn + "\n" + conn + "Connected interface: \"ath01\".\n");
    a = ask(libDAL_dil_get_device_ip);
    EXPECT_EQ(a.result, 0);
    EXPECT_EQ(a.value, "198.51.100.23");
    EXPECT_EQ(a.log, ip + "\n" + ip + "device_ip: \"198.51.100.23\".\n");
    a = ask(libDAL_dil_get_device_connected_interface, 64, "02:00:5E:10:00:02");
    EXPECT_EQ(a.result, -1);
    EXPECT_EQ(a.log, conn + "Connected interface not defined.\n");
    a = ask(libDAL_dil_get_device_ip, 64, "02:00:5E:10:00:02");
    EXPECT_EQ(a.result, -1);
    EXPECT_EQ(a.log, ip + "device_ip not defined.\n");
}

// The order matters: SmallBufferCutsAndTerminates pairs these with its expected texts by position
// and treats index 0 as the name query.
const query all_queries[] = {libDAL_dil_get_device_name, libDAL_dil_get_device_model,
                             libDAL_dil_get_device_type, libDAL_dil_get_device_connected_interface,
                             libDAL_dil_get_device_ip};

TEST(Queries, SmallBufferCutsAndTerminates) {
    // The user's and the maker's names are equal, so in a buffer large enough the name query would
    // return 0. The 1 expected below is due to the cut alone.
    diltest::seed({{"mac_text", mac},
                   {"user_name", "Office PC"},
                   {"crvn_name", "Office PC"},
                   {"user_model", "Model 9000"},
                   {"user_type", "Computer (Generic)"},
                   {"connected_interface", "eth0.100"},
                   {"ip_text", "198.51.100.200"}});
    const char *full[] = {"Office PC", "Model 9000", "Computer (Generic)", "eth0.100",
                          "198.51.100.200"};
    for (size_t i = 0; i < std::size(all_queries); ++i) {
        answer a = ask(all_queries[i], 4);
        // A size of 4 leaves room for three characters and the terminator: "Office PC" becomes
        // "Off".
        EXPECT_EQ(a.value, std::string(full[i], 3));
        EXPECT_EQ(a.result, i == 0 ? 1 : 0);  // a cut user name no longer equals the maker's
        a = ask(all_queries[i], 1);
        // One byte holds just the terminator, so the text is empty; the buffer is usable and gets
        // written, unlike one of size 0.
        EXPECT_EQ(a.value, "");
    }
}

TEST(Queries, UnusableBufferIsRefusedSilently) {
    // Every query has a value to return and debug is on, so both the -1 and the silence below are
    // due to the buffer.
    diltest::seed({{"mac_text", mac},
                   {"user_name", "Office PC"},
                   {"user_model", "M"},
                   {"user_type", "TV"},
                   {"connected_interface", "eth0"},
                   {"ip_text", "198.51.100.2"}});
    diltest::debug(true);
    for (query function : all_queries) {
        // Recognisable contents, to show that a refused call does not write even a terminator.
        char buffer[8] = "keep";
        diltest::stdout_capture out;
        EXPECT_EQ(function(mac, nullptr, 8), -1);
        EXPECT_EQ(function(mac, buffer, 0), -1);
        EXPECT_EQ(function(mac, buffer, -5), -1);
        // Distinguishes a refusal from a missing value, which also gives -1 but logs a "not
        // defined" line.
        EXPECT_EQ(out.text(), "");
        EXPECT_STREQ(buffer, "keep");
    }
}

TEST(Queries, DeviceTheLayerDoesNotHoldIsNotDefined) {
    diltest::seed({{"mac_text", mac},
                   {"user_name", "Office PC"},
                   {"crvn_name", "Office PC"},
                   {"user_model", "M"},
                   {"user_type", "TV"},
                   {"connected_interface", "eth0"},
                   {"ip_text", "198.51.100.2"}});
    for (query function : all_queries) {
        EXPECT_EQ(ask(function, 64, "02:00:5E:10:00:99").result, -1);
        // A null MAC is treated like a device that is not there: -1, with no crash.
        EXPECT_EQ(ask(function, 64, nullptr).result, -1);
        answer a =
            ask(function, 64, "02:00:5e:10:00:01");  // the layer's matter: it takes either case
        EXPECT_EQ(a.result, 0) << a.log;
    }
}

}  // namespace
