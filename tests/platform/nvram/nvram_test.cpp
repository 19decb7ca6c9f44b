// SPDX-License-Identifier: MIT
#include <csignal>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "nvram/nvram.h"
#include "nvram_store.h"
#include "sandbox.h"

namespace {

// Drives the key/value store through its C calls, from a second process and with the nvram tool,
// and checks that they share one working copy. Set changes that copy at once, while save is what
// carries it over a restart of the store. The tests that restart the store therefore depend on the
// order of set, save and restart.
TEST(Nvram, AbsentKeyReadsEmptyAndMatchesNothing) {
    const char *value = tolmNvramConfig_get("no_such_key");
    ASSERT_NE(value, nullptr);
    EXPECT_STREQ(value, "");
    EXPECT_EQ(tolmNvramConfig_match("no_such_key", ""), 0);
    EXPECT_EQ(tolmNvramConfig_match("no_such_key", "1"), 0);
}

TEST(Nvram, MatchComparesWholeValues) {
    tolmNvramConfig_set("dil_debug", "1");
    EXPECT_NE(tolmNvramConfig_match("dil_debug", "1"), 0);
    // "10" starts with the wanted value and "1 " and " 1" contain it, so a prefix or substring
    // comparison would fail here.
    for (const char *value : {"10", "1 ", " 1", ""}) {
        tolmNvramConfig_set("dil_debug", value);
        EXPECT_EQ(tolmNvramConfig_match("dil_debug", "1"), 0) << '"' << value << '"';
    }
    tolmNvramConfig_set("dil_debug", "");
    EXPECT_NE(tolmNvramConfig_match("dil_debug", ""), 0);  // present and empty
}

TEST(Nvram, LongValuesWithAnyByteButNulRoundTrip) {
    std::string value;
    // 1 + i % 255 runs from 1 to 255 and starts again at 1, so the value holds '=' and newline but
    // no NUL to end c_str() early.
    for (int i = 0; i < 32767; ++i) value.push_back(static_cast<char>(1 + i % 255));
    tolmNvramConfig_set("Knowned_attach_devices", value.c_str());
    tolmNvramConfig_set("other", "x=y;z@\n");
    EXPECT_EQ(std::string(tolmNvramConfig_get("Knowned_attach_devices")), value);
    EXPECT_STREQ(tolmNvramConfig_get("other"), "x=y;z@\n");
}

TEST(Nvram, SetIsSeenByEveryProcessAtOnceAndByTheTool) {
    pid_t child =
        fwtest::spawn([] { return tolmNvramConfig_set("wl0_ssid", "Home Net") == 0 ? 0 : 1; });
    ASSERT_EQ(fwtest::wait_for(child), 0);
    EXPECT_STREQ(tolmNvramConfig_get("wl0_ssid"), "Home Net");
    EXPECT_EQ(fwtest::shell_output("nvram get wl0_ssid"), "Home Net\n");
    ASSERT_EQ(fwtest::shell("nvram set 'bd_version=7.81.12' && nvram unset wl0_ssid"), 0);
    EXPECT_STREQ(tolmNvramConfig_get("bd_version"), "7.81.12");
    EXPECT_STREQ(tolmNvramConfig_get("wl0_ssid"), "");
    // The exact output needs a store with no other keys, and shows that unset removes a key
    // instead of leaving it empty.
    EXPECT_EQ(fwtest::shell_output("nvram show"), "bd_version=7.81.12\n");
}

// A restart loses the working copy; what comes back is what was saved last.
void restart() { ASSERT_TRUE(fwtest::restart_nvram_store()); }

TEST(Nvram, OnlySavedSetsSurviveARestart) {
    tolmNvramConfig_set("saved", "yes");
    tolmNvramConfig_save();
    tolmNvramConfig_set("unsaved", "lost");
    restart();
    EXPECT_STREQ(tolmNvramConfig_get("saved"), "yes");
    EXPECT_STREQ(tolmNvramConfig_get("unsaved"), "");
}

TEST(Nvram, SaveKilledMidwayLeavesAWholeSavedState) {
    const std::string big(30000, 'A');
    tolmNvramConfig_set("first", big.c_str());
    tolmNvramConfig_set("second", big.c_str());
    tolmNvramConfig_save();
    for (int attempt = 0; attempt < 20; ++attempt) {
        pid_t saver = fwtest::spawn([&] {
            for (int round = 0;; ++round) {
                // Both keys get the same letter, 'B' to 'U', before each save, so differing values
                // after a restart would mean a half-written save.
                std::string value(30000, static_cast<char>('B' + round % 20));
                tolmNvramConfig_set("first", value.c_str());
                tolmNvramConfig_set("second", value.c_str());
                tolmNvramConfig_save();
            }
            return 0;
        });
        // The delay grows from 2 ms to 30.5 ms, so the kill lands at different points of the set
        // and save cycle.
        usleep(2000 + attempt * 1500);
        kill(saver, SIGKILL);
        // Waiting for the killed process ensures that it no longer writes when the store restarts.
        fwtest::wait_for(saver);
        restart();
        std::string first = tolmNvramConfig_get("first"), second = tolmNvramConfig_get("second");
        ASSERT_EQ(first.size(), 30000u);
        ASSERT_EQ(first, second) << "a save was torn";
        ASSERT_EQ(first.find_first_not_of(first[0]), std::string::npos);
    }
}

}  // namespace
