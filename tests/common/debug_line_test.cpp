// SPDX-License-Identifier: MIT
// The debug line: while the NVRAM key "fwshared_debug" is "1", a call that gives back only -1 or
// false also says on the console which step failed and why.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <unistd.h>

#include "fwshared.h"
#include "images.h"
#include "nvram/nvram.h"
#include "sandbox.h"

namespace {

// Makes library calls that are bound to fail and compares the console text after each with the one
// line it has to leave. Two tests walk the same list: with the NVRAM key on, the text must match
// in full; with other values it must stay empty. The key is set before the console is emptied, so
// nothing the set prints is compared. Calls that alter the sandbox carry a mark that keeps them
// out of the test that repeats the list. A last test puts control characters in a path.
struct failure {
    const char *what;
    std::function<void()> call;
    const char *line;   // the console line it leaves, newline included
    bool once = false;  // it changes the sandbox: one call per test
};

// The order matters: the absent key needs the d2 tool in place to end with exit status 1, so its
// entry has to come before the one that deletes the tool.
std::vector<failure> failures() {
    return {
        {"a JSON file in a missing folder",
         [] {
             auto table = fwtest::make_image<br_device_info_table>();
             shared_br_device_detect_write_device_info_table_to_json(table.get(),
                                                                     "/tmp/missing/devices.json");
         },
         "fwshared debug: replace_file: create a new file beside /tmp/missing/devices.json: No "
         "such file or directory\n"},
        {"a key the configuration store does not have",
         [] {
             char value[512];
             tolmD2Config_get("absent_key", value);
         },
         "fwshared debug: d2: d2 -s absent_key: exit status 1\n"},
        {"no configuration-store tool",
         [] {
             ASSERT_EQ(unlink("/usr/bin/d2"), 0);
             tolmD2Config_set("some_key", "value");
         },
         "fwshared debug: d2: stat /usr/bin/d2: No such file or directory\n", true},
        {"a device file that is a link",
         [] {
             // The link leads to readable JSON with a device in it, so the refusal can only come
             // from the link itself.
             fwtest::write_file("/tmp/elsewhere.json", "{\"DeviceMac\": \"02:00:00:00:00:01\"}");
             fwtest::make_dirs("/tmp/dal/d2d");
             ASSERT_EQ(symlink("/tmp/elsewhere.json", "/tmp/dal/d2d/DeviceIdList_1"), 0);
             auto table = fwtest::make_image<dil_crawler_table>();
             shared_dil_table_json_file_crawler(table.get());
         },
         "fwshared debug: parse_json_file: /tmp/dal/d2d/DeviceIdList_1 refused: a symbolic "
         "link\n",
         true},
        {"no type-index file", [] { shared_dil_mapping_device_type_id("Phone"); },
         "fwshared debug: parse_json_file: open /www/device_type/device_type_DIL.json: No such "
         "file or directory\n"},
        {"a module request without the module",
         [] {
             auto table = fwtest::make_image<br_arp_table>();
             shared_br_device_detect_get_arp_table(table.get());
         },
         "fwshared debug: module request: open /dev/br_device_detect_cli: No such file or "
         "directory\n"},
        {"a fixed command that fails", [] { shared_br_device_detect_stop_userspace_daemon(); },
         "fwshared debug: run_fixed_command: killall device_detect_d: exit status 1\n"},
    };
}

TEST(DebugLine, NamesTheStepAndTheCause) {
    for (const failure &f : failures()) {
        SCOPED_TRACE(f.what);
        ASSERT_EQ(tolmNvramConfig_set("fwshared_debug", "1"), 0);
        fwtest::clear_console();
        f.call();
        EXPECT_EQ(fwtest::console_text(), f.line);
    }
}

TEST(DebugLine, SilentUnlessTheKeyIsExactlyOne) {
    // "1 " and "11" begin with the right character, so a check of the first character alone would
    // be caught here.
    for (const char *value : {"", "0", "yes", "1 ", "11"}) {
        SCOPED_TRACE(value);
        ASSERT_EQ(tolmNvramConfig_set("fwshared_debug", value), 0);
        for (const failure &f : failures()) {
            SCOPED_TRACE(f.what);
            // The list is walked once per value, and a second unlink of the tool or a second
            // symlink under the same name would fail its ASSERT.
            if (f.once) continue;
            fwtest::clear_console();
            f.call();
            EXPECT_EQ(fwtest::console_text(), "");
        }
    }
}

// Caller text in a line cannot start a console line of its own.
TEST(DebugLine, StaysOneLineWhateverTheTextHolds) {
    ASSERT_EQ(tolmNvramConfig_set("fwshared_debug", "1"), 0);
    fwtest::clear_console();
    auto table = fwtest::make_image<br_device_info_table>();
    // The text after the newline copies the form of the attach-failure line. Newline and carriage
    // return must both come out as '?', which keeps the copy inside the debug line.
    shared_br_device_detect_write_device_info_table_to_json(
        table.get(),
        "/tmp/missing\n****f(1):Attach WYNSHM_DEVICE_DETECT shared memory failed!!\r/devices.json");
    EXPECT_EQ(fwtest::console_text(),
              "fwshared debug: replace_file: create a new file beside "
              "/tmp/missing?****f(1):Attach WYNSHM_DEVICE_DETECT shared memory failed!!?/"
              "devices.json: No such file or directory\n");
}

}  // namespace
