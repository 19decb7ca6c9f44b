// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cerrno>
#include <cjson/cJSON.h>
#include <csignal>
#include <cstring>
#include <memory>
#include <string>
#include <sys/sem.h>
#include <sys/shm.h>
#include <vector>

#include "attached_marks.h"
#include "detector_process.h"
#include "fwshared.h"
#include "images.h"
#include "other_user.h"
#include "sandbox.h"

namespace {

// The tests run fwctl as a separate process through the shell and judge it by exit status,
// standard output and standard error. Around those runs they call the shared library directly, to
// fill the shared-memory tables that fwctl reads or to read back what it wrote. Tests that need
// tables call start_up() first, while others leave it out to see how fwctl fails without segments
// or to let fwctl start detection itself. The expected statuses are 0 for success, 1 for a failed
// operation, 2 for a usage mistake and 3 for a scan wait that ran out. Runs share the same output
// files in /tmp, so they must follow one another.
struct run_result {
    int status;
    std::string out, err;
};

// Single quotes keep the shell from interpreting the argument. A quote inside closes the string,
// adds an escaped quote and reopens it, so it's becomes 'it'\''s'. An empty argument becomes ''
// and still reaches fwctl as an argument, which the empty new name in the rename test needs.
std::string quoted(const std::string &arg) {
    std::string text = "'";
    for (char c : arg) text += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return text + "'";
}

// err_path: where its standard error goes, a daemon's that it starts too.
run_result fwctl(const std::vector<std::string> &args, const char *err_path = "/tmp/fwctl.err") {
    std::string command = "fwctl";
    for (const std::string &arg : args) command.append(" ").append(quoted(arg));
    run_result result;
    // The redirections truncate both files, so the text read back belongs to this run. Standard
    // input is /dev/null, so a command that tried to read would get end of file instead of
    // blocking the test. err_path goes in unquoted and must hold no characters special to the
    // shell.
    result.status = fwtest::shell(command + " >/tmp/fwctl.out 2>" + err_path + " </dev/null");
    result.out = fwtest::read_file("/tmp/fwctl.out");
    result.err = fwtest::read_file(err_path);
    return result;
}

// fwctl run by another local user (nobody), as fwctl() runs it.
run_result fwctl_as_nobody(const std::vector<std::string> &args) {
    std::string command = "fwctl";
    for (const std::string &arg : args) command.append(" ").append(quoted(arg));
    run_result result;
    // An earlier run by root may have left these files. The redirection as nobody could then be
    // refused, and stale text would be read back as this run's output.
    fwtest::shell("rm -f /tmp/fwctl.out /tmp/fwctl.err");
    result.status = fwtest::as_nobody([&] {
        return fwtest::shell(command + " >/tmp/fwctl.out 2>/tmp/fwctl.err </dev/null");
    });
    result.out = fwtest::read_file("/tmp/fwctl.out");
    result.err = fwtest::read_file("/tmp/fwctl.err");
    return result;
}

// Whether a strict decoder takes the text as JSON: Python's, as a reader of the output runs it.
bool strict_json(const std::string &text) {
    // The text goes through a file, so its bytes need no shell quoting. Python decodes it as UTF-8
    // before parsing, and an error in either step raises an exception and gives a non-zero status.
    fwtest::write_file("/tmp/strict.json", text);
    return fwtest::shell("python3 -c 'import json,sys; "
                         "json.loads(open(sys.argv[1], \"rb\").read().decode(\"utf-8\"))' "
                         "/tmp/strict.json 2>/dev/null") == 0;
}

// An empty part is found in any text, so an expected message must not be empty or its check would
// prove nothing.
bool contains(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

// Deleting the root frees the whole tree. Items obtained with cJSON_GetObjectItem belong to it and
// must not be used after the owning pointer is gone.
struct json_deleter {
    void operator()(cJSON *item) const { cJSON_Delete(item); }
};
using json = std::unique_ptr<cJSON, json_deleter>;

// Detection started as the firmware starts it, without the daemon: module, node, segments.
void start_up() { ASSERT_EQ(shared_br_device_detect_init(), 0); }

using fwtest::eventually;

bool daemon_running() { return fwtest::detector_running(); }

TEST(Fwctl, EveryCommandHasHelpAndMistakesExitWithAReason) {
    for (const char *name : {"show", "scan", "export", "known", "start", "stop", "watch"}) {
        SCOPED_TRACE(name);
        run_result help = fwctl({name, "--help"});
        EXPECT_EQ(help.status, 0);
        // rfind with position 0 can match only at the start of the text, so this is a "starts
        // with" check that does not search the rest.
        EXPECT_EQ(help.out.rfind(std::string("usage: fwctl ") + name, 0), 0u) << help.out;
        EXPECT_TRUE(contains(help.out, "Exit status:"));
        EXPECT_EQ(fwctl({"help", name}).out, help.out);
    }
    run_result overview = fwctl({"--help"});
    EXPECT_EQ(overview.status, 0);
    // The two leading spaces and the trailing one match the name as an entry in the command list,
    // and not as part of a longer word.
    for (const char *name : {"show", "scan", "export", "known", "start", "stop", "watch"})
        EXPECT_TRUE(contains(overview.out, std::string("  ") + name + " ")) << name;

    struct row {
        std::vector<std::string> args;
        const char *message;
    } wrong[] = {
        {{}, "usage: fwctl COMMAND"},
        {{"frobnicate"}, "no command named 'frobnicate'"},
        {{"show"}, "show: missing arguments"},
        {{"show", "tables"}, "no table named 'tables'"},
        {{"show", "attached", "--xml"}, "unknown option --xml"},
        {{"scan", "--wait"}, "--wait needs a value"},
        {{"scan", "--wait", "soon"}, "--wait takes whole seconds"},
        {{"known", "add"}, "missing arguments"},
        {{"known", "remove", "02:00:00:00:00:01"}, "the first argument is add or rename"},
        {{"known", "add", "02:00:00:00:00"}, "is not a MAC address"},
        {{"known", "rename", "02:00:00:00:00:01", ""}, "the new name is empty"},
        {{"export"}, "missing arguments"},
        {{"start", "--timeout", "0"}, "--timeout takes whole seconds"},
        {{"watch", "--xml"}, "unknown option --xml"},
    };
    // No start_up() has run, so reaching a table would give status 1. Status 2 shows that the
    // arguments are refused before that. Nothing may appear on standard output, so a script that
    // captures it does not take an error for data.
    for (const row &r : wrong) {
        run_result result = fwctl(r.args);
        EXPECT_EQ(result.status, 2) << r.message;
        EXPECT_TRUE(contains(result.err, r.message)) << result.err;
        EXPECT_TRUE(result.out.empty()) << r.message;
    }
}

// Options are whole names ("--name VALUE" or "--name=VALUE"), a word with one dash is an argument
// (also as an option's value), "--" ends the options, and --help wins over what follows it.
TEST(Fwctl, OptionsAreReadAsWholeNames) {
    // Arguments are read from left to right, and the first one that decides wins: "--bogus --help"
    // fails on --bogus, while "--help --bogus" prints the help. A missing value also differs from
    // an empty one: "--wait" alone needs a value, whereas "--wait=" has one that is not a number.
    // In "--wait -1" the -1 is taken as the value and then refused.
    struct row {
        std::vector<std::string> args;
        int status;
        const char *message;  // on standard error, or the start of standard output for status 0
    } rows[] = {
        {{"show", "attached", "--js"}, 2, "show: unknown option --js (see: fwctl show --help)"},
        {{"show", "attached", "--json=yes"}, 2, "show: --json takes no value"},
        {{"show", "--js=1"}, 2, "show: unknown option --js=1"},
        {{"show", "-json"}, 2, "show: no table named '-json'"},
        {{"show", "-"}, 2, "show: no table named '-'"},
        {{"show", "---json"}, 2, "show: unknown option ---json"},
        {{"show", "--", "--json"}, 2, "show: no table named '--json'"},
        {{"show", "attached", "--", "--json"}, 2, "show: unexpected argument '--json'"},
        {{"show", "--bogus", "--help"}, 2, "show: unknown option --bogus"},
        {{"show", "--help", "--bogus"}, 0, "usage: fwctl show"},
        {{"show", "--help=x"}, 0, "usage: fwctl show"},
        {{"scan", "--wait", "-1"}, 2, "scan: --wait takes whole seconds"},
        {{"scan", "--wait=soon"}, 2, "scan: --wait takes whole seconds"},
        {{"scan", "--wait="}, 2, "scan: --wait takes whole seconds"},
        {{"scan", "--wai", "1"}, 2, "scan: unknown option --wai"},
        {{"scan", "--wai"}, 2, "scan: unknown option --wai"},
        {{"scan", "-w", "1"}, 2, "scan: unexpected argument '-w'"},
        {{"known", "add", "02:00:00:00:00:01", "--name"}, 2, "known: --name needs a value"},
        {{"known", "add", "-2:00:00:00:00:01"}, 2, "'-2:00:00:00:00:01' is not a MAC address"},
    };
    for (const row &r : rows) {
        run_result result = fwctl(r.args);
        EXPECT_EQ(result.status, r.status) << r.message;
        if (r.status == 0) {
            // A row with status 0 expects help on standard output, and its message must be the
            // beginning of that text. The other rows look for the message anywhere on standard
            // error.
            EXPECT_EQ(result.out.rfind(r.message, 0), 0u) << result.out;
        } else {
            EXPECT_TRUE(contains(result.err, r.message)) << result.err;
            EXPECT_TRUE(result.out.empty()) << r.message;
        }
    }
}

// Without start_up() there are no segments, so reading any table must fail, in both output forms.
// A table that is missing must not look like one that is empty, which would print a count of 0
// with status 0.
TEST(Fwctl, TablesThatCannotBeReadAreFailures) {
    for (const char *table :
         {"attached", "known", "auto", "satellites", "history", "arp", "agents"}) {
        for (bool as_json : {false, true}) {
            std::vector<std::string> args = {"show", table};
            if (as_json) args.push_back("--json");
            run_result result = fwctl(args);
            EXPECT_EQ(result.status, 1) << table;
            EXPECT_TRUE(contains(result.err, "fwctl: cannot read the")) << result.err;
            EXPECT_TRUE(result.out.empty()) << table;
        }
    }
    EXPECT_EQ(fwctl({"export", "/tmp/devices.json"}).status, 1);
    // A failed export must leave no file behind, or a reader could take it for a valid list
    // without devices.
    EXPECT_FALSE(fwtest::file_exists("/tmp/devices.json"));
    EXPECT_EQ(fwctl({"known", "add", "02:00:00:00:00:01", "--name", "x"}).status, 1);
    run_result scan = fwctl({"scan", "--wait", "1"});
    // With no daemon to ask, the scan fails with 1. Status 3 is kept for a daemon that runs but
    // does not finish in time.
    EXPECT_EQ(scan.status, 1);
    EXPECT_TRUE(contains(scan.err, "no device_detect_d is running")) << scan.err;
}

TEST(Fwctl, ShowPrintsEachTableAsItsDumpAndAsJson) {
    start_up();
    auto attached = fwtest::make_image<br_device_info_table>();
    // The reference points into the image, so the names set through it are part of what is written
    // to shared memory below. Changes made after that write would not reach fwctl.
    br_device_info &printer =
        fwtest::add_device(*attached, "02:00:00:00:00:0a", fwtest::ipv4(198, 51, 100, 10));
    std::strcpy(printer.name, "printer");
    std::strcpy(printer.connection, "Wired");
    fwtest::add_device(*attached, "02:00:00:00:00:0b", fwtest::ipv4(198, 51, 100, 11));
    ASSERT_EQ(shared_br_device_detect_write_device_info_table_to_shared_momory(attached.get()), 0);
    ASSERT_EQ(
        shared_br_device_detect_set_known_satellite_info_to_shared_memory("02:00:00:00:00:0b"), 0);
    // The kernel module's ARP and user agent lists get the printer only. The rows for arp, agents
    // and history therefore expect one entry although the attached table holds two devices.
    ASSERT_EQ(fwtest::shell("detect_module arp add 02:00:00:00:00:0a 198.51.100.10 br0 && "
                            "detect_module ua add 02:00:00:00:00:0a 'Mozilla/5.0 (Printer)'"),
              0);
    // This comes after the ARP entry was added, since the history row expects the printer with its
    // address 198.51.100.10.
    ASSERT_EQ(shared_br_device_detect_update_historical_device_info(), 0);
    unsigned char mac[6];
    fwtest::mac_bytes("02:00:00:00:00:0a", mac);
    shared_br_device_detect_add_auto_detected_known_device_info_to_shared_memory(
        mac, printer.name, printer.model, printer.type, 0);

    // The JSON pieces have a tab after the colon, as cJSON's formatted printing writes it; compact
    // output would not match them. MAC addresses are lower case in the dump but upper case in the
    // JSON. The known table is left empty on purpose: it must still print, with count 0.
    struct row {
        const char *table;
        const char *dump_line;  // a line of the console dump
        int json_count;         // "count" of the JSON and its number of "entries"
        const char *json_text;  // a piece of the JSON
    } rows[] = {
        {"attached", "Attached device count: 2", 2, "\"name\":\t\"printer\""},
        {"known", "Known devices count: 0", 0, "\"table\":\t\"known\""},
        {"auto", "02:00:00:00:00:0a", 1, "\"mac\":\t\"02:00:00:00:00:0A\""},
        {"satellites", "Known satellite count: 1", 1, "\"join_flag\":\t1"},
        {"history", "02:00:00:00:00:0a  198.51.100.10", 1, "\"ip\":\t\"198.51.100.10\""},
        {"arp", "02:00:00:00:00:0a  198.51.100.10\tbr0", 1, "\"ifname\":\t\"br0\""},
        {"agents", "02:00:00:00:00:0a  Mozilla/5.0 (Printer)", 1,
         "\"user_agent\":\t\"Mozilla/5.0 (Printer)\""},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.table);
        run_result dump = fwctl({"show", r.table});
        EXPECT_EQ(dump.status, 0) << dump.err;
        // The dump has to open with a line of exactly 67 equals signs.
        EXPECT_EQ(dump.out.rfind(std::string(67, '=') + "\n", 0), 0u) << dump.out;
        EXPECT_TRUE(contains(dump.out, r.dump_line)) << dump.out;
        run_result as_json = fwctl({"show", r.table, "--json"});
        EXPECT_EQ(as_json.status, 0) << as_json.err;
        EXPECT_TRUE(contains(as_json.out, r.json_text)) << as_json.out;
        json document(cJSON_Parse(as_json.out.c_str()));
        ASSERT_TRUE(document) << as_json.out;
        // cJSON_GetStringValue gives null for an item that is missing or not a string, and
        // EXPECT_STREQ reports that as a mismatch.
        EXPECT_STREQ(cJSON_GetStringValue(cJSON_GetObjectItem(document.get(), "table")), r.table);
        EXPECT_EQ(cJSON_GetObjectItem(document.get(), "count")->valueint, r.json_count);
        // The count is checked against the real array length too, so a count that disagrees with
        // the entries printed is caught.
        EXPECT_EQ(cJSON_GetArraySize(cJSON_GetObjectItem(document.get(), "entries")),
                  r.json_count);
    }
}

TEST(Fwctl, KnownDevicesAreAddedRenamedAndStoredInNvram) {
    start_up();
    run_result added = fwctl({"known", "add", "02:00:00:00:00:0a", "--name", "Lobby printer",
                              "--type", "Printer", "--model", "LJ 4000"});
    EXPECT_EQ(added.status, 0) << added.err;
    EXPECT_TRUE(
        contains(added.out,
                 "02:00:00:00:00:0A: name \"Lobby printer\", type \"Printer\", model \"LJ 4000\""));
    // The stored text is compared whole, so a change in the order of fields, the separators or the
    // case of the MAC address fails here. The address was given in lower case and is stored in
    // upper case.
    EXPECT_EQ(fwtest::shell_output("nvram get Knowned_attach_devices"),
              "1@0;Lobby printer;02:00:00:00:00:0A;Printer;LJ 4000;1;0;0\n");

    // The address is now typed in upper case and must find the record added with lower case
    // letters, so the lookup cannot depend on how it was typed.
    run_result renamed = fwctl({"known", "rename", "02:00:00:00:00:0A", "Hall printer"});
    EXPECT_EQ(renamed.status, 0) << renamed.err;
    EXPECT_EQ(fwtest::shell_output("nvram get Knowned_attach_devices"),
              "1@0;Hall printer;02:00:00:00:00:0A;Printer;LJ 4000;1;0;0\n")
        << "the type and model stay";

    run_result unknown = fwctl({"known", "rename", "02:00:00:00:00:0b", "TV"});
    // The arguments are well formed, so this is a failure of the operation with status 1, and not
    // a usage mistake with status 2.
    EXPECT_EQ(unknown.status, 1);
    EXPECT_TRUE(contains(unknown.err, "is not a user-defined known device"));

    auto table = fwtest::make_image<br_known_device_table>();
    ASSERT_EQ(
        shared_br_device_detect_read_user_defined_known_device_info_from_shared_memory(table.get()),
        0);
    ASSERT_EQ(table->count, 1);
    EXPECT_STREQ(table->records[0].name, "Hall printer");
    // A restart of detection reads the table back from NVRAM.
    shared_br_device_detect_write_user_defined_known_device_info_to_shared_memory(
        fwtest::make_image<br_known_device_table>().get());
    // The image written just before empties the table in shared memory, so the one record found
    // afterwards can only have come from NVRAM.
    shared_br_device_detect_reload_all_user_defined_info_to_shared_memory();
    ASSERT_EQ(
        shared_br_device_detect_read_user_defined_known_device_info_from_shared_memory(table.get()),
        0);
    EXPECT_EQ(table->count, 1);

    // The loop starts at the current count and so keeps the renamed printer. Each filler gets its
    // index as last byte and 0x01 as fourth byte, so the fillers differ from one another as well
    // as from the printer and the device added below.
    for (int i = table->count; i < BR_KNOWN_DEVICE_INFO_MAX; ++i) {
        const unsigned char filler[6] = {0x02, 0x00, 0x00,
                                         0x01, 0x00, static_cast<unsigned char>(i)};
        std::memcpy(table->records[i].mac, filler, 6);
    }
    table->count = BR_KNOWN_DEVICE_INFO_MAX;
    ASSERT_EQ(
        shared_br_device_detect_write_user_defined_known_device_info_to_shared_memory(table.get()),
        0);
    // The address is not in the table, so it needs a free record. With one already listed, the
    // command could succeed by changing that record, and the limit would go untested.
    run_result full = fwctl({"known", "add", "02:00:00:00:00:0c", "--name", "one too many"});
    EXPECT_EQ(full.status, 1);
    EXPECT_TRUE(contains(full.err, "is full"));
}

TEST(Fwctl, RenamingAnAttachedDeviceShowsAtOnce) {
    start_up();
    auto attached = fwtest::make_image<br_device_info_table>();
    br_device_info &tv =
        fwtest::add_device(*attached, "02:00:00:00:00:0b", fwtest::ipv4(198, 51, 100, 11));
    std::strcpy(tv.name, "lg-webos");
    std::strcpy(tv.type, "TV");
    ASSERT_EQ(shared_br_device_detect_write_device_info_table_to_shared_momory(attached.get()), 0);
    // The device is in the attached table but not among the user's known ones. Adding it must also
    // change the attached record, so that the new name shows without waiting for another scan. No
    // type is given, so "TV" has to survive.
    ASSERT_EQ(fwctl({"known", "add", "02:00:00:00:00:0b", "--name", "Living room TV"}).status, 0);
    // This reads the segment back into the same image and replaces the old name there, so the
    // comparison below sees what fwctl left in shared memory.
    ASSERT_EQ(shared_br_device_detect_read_device_info_table_from_shared_momory(attached.get()), 0);
    EXPECT_STREQ(attached->devices[0].name, "Living room TV");
    EXPECT_STREQ(attached->devices[0].type, "TV") << "fields not given stay";
}

TEST(Fwctl, ExportWritesTheLibrarysJsonFile) {
    start_up();
    auto attached = fwtest::make_image<br_device_info_table>();
    fwtest::add_device(*attached, "02:00:00:00:00:0a", fwtest::ipv4(198, 51, 100, 10));
    ASSERT_EQ(shared_br_device_detect_write_device_info_table_to_shared_momory(attached.get()), 0);
    // The directory does not exist yet: export must report that and not create it. The same
    // command succeeds once the directory is made.
    run_result exported = fwctl({"export", "/tmp/out/devices.json"});
    EXPECT_EQ(exported.status, 1) << "no such directory";
    EXPECT_TRUE(contains(exported.err, "cannot write /tmp/out/devices.json"));
    fwtest::make_dirs("/tmp/out");
    exported = fwctl({"export", "/tmp/out/devices.json"});
    EXPECT_EQ(exported.status, 0) << exported.err;
    EXPECT_EQ(exported.out, "/tmp/out/devices.json: 1 devices\n");
    json document(cJSON_Parse(fwtest::read_file("/tmp/out/devices.json").c_str()));
    ASSERT_TRUE(document);
    // The exported file is an object keyed by MAC address, in upper case without colons, unlike
    // the "entries" array that show --json prints.
    cJSON *device = cJSON_GetObjectItem(document.get(), "02000000000A");
    ASSERT_TRUE(device);
    EXPECT_STREQ(cJSON_GetObjectItem(device, "ip")->valuestring, "198.51.100.10");
}

// Names from the LAN hold any bytes: every table's JSON is still valid UTF-8 for a strict reader,
// each ill-formed byte shown as U+FFFD.
TEST(Fwctl, JsonOfEveryTableIsValidUtf8WhateverTheNamesHold) {
    start_up();
    // 0xff and 0xfe never occur in UTF-8. 0xc3 begins a two-byte sequence, and here the string
    // ends before its second byte.
    const char *bad = "tv\xff\xfe\xc3";  // two stray bytes and a sequence cut short
    auto attached = fwtest::make_image<br_device_info_table>();
    br_device_info &tv =
        fwtest::add_device(*attached, "02:00:00:00:00:0b", fwtest::ipv4(198, 51, 100, 11));
    // Each text field of the record gets the bad bytes, so a field that skips the conversion makes
    // the strict decoder reject the attached table's output.
    for (char *field : {tv.name, tv.model, tv.type, tv.connInterface, tv.userAgent,
                        tv.connection})
        std::strcpy(field, bad);
    ASSERT_EQ(shared_br_device_detect_write_device_info_table_to_shared_momory(attached.get()), 0);
    auto known = fwtest::make_image<br_known_device_table>();
    known->count = 1;
    fwtest::mac_bytes("02:00:00:00:00:0b", known->records[0].mac);
    for (char *field : {known->records[0].name, known->records[0].model, known->records[0].type})
        std::strcpy(field, bad);
    ASSERT_EQ(
        shared_br_device_detect_write_user_defined_known_device_info_to_shared_memory(known.get()),
        0);
    ASSERT_EQ(
        shared_br_device_detect_write_auto_detected_known_device_info_to_shared_memory(known.get()),
        0);
    // printf turns the octal escapes into the bytes 0xff and 0xfe; the backslashes are doubled so
    // that the C++ compiler leaves them for the shell. The module thus holds names with raw bytes
    // too, which covers the arp and agents tables.
    ASSERT_EQ(fwtest::shell("detect_module arp add 02:00:00:00:00:0b 198.51.100.11 "
                            "$(printf 'br\\377\\376') && "
                            "detect_module ua add 02:00:00:00:00:0b \"$(printf 'ua\\377\\376')\""),
              0);
    ASSERT_EQ(
        shared_br_device_detect_set_known_satellite_info_to_shared_memory("02:00:00:00:00:0b"), 0);
    ASSERT_EQ(shared_br_device_detect_update_historical_device_info(), 0);

    for (const char *table :
         {"attached", "known", "auto", "satellites", "history", "arp", "agents"}) {
        SCOPED_TRACE(table);
        run_result as_json = fwctl({"show", table, "--json"});
        ASSERT_EQ(as_json.status, 0) << as_json.err;
        EXPECT_TRUE(strict_json(as_json.out)) << as_json.out;
        json document(cJSON_Parse(as_json.out.c_str()));
        ASSERT_TRUE(document);
        // Exactly one entry per table shows that the bad bytes were really printed. An empty table
        // would pass the strict decoder without testing anything.
        EXPECT_EQ(cJSON_GetArraySize(cJSON_GetObjectItem(document.get(), "entries")), 1);
    }
    // EF BF BD is U+FFFD in UTF-8. Finding it right after the intact "tv" shows that only the bad
    // bytes are replaced and the readable part of the name is kept.
    EXPECT_TRUE(contains(fwctl({"show", "known", "--json"}).out, "tv\xef\xbf\xbd"));
    EXPECT_TRUE(contains(fwctl({"show", "agents", "--json"}).out, "ua\xef\xbf\xbd"));
}

// The dump marks, on its own line, each record the detector marked; a name that holds a newline
// or a tab keeps its record on one line.
TEST(Fwctl, DumpMarksEachConflictingRecordOnItsOwnLine) {
    start_up();
    auto attached = fwtest::make_image<br_device_info_table>();
    // All three devices share one address, but only the first and third are marked below. The
    // second line then shows that the dump reports the mark and does not compare addresses itself.
    for (const char *mac : {"02:00:00:00:00:0a", "02:00:00:00:00:0b", "02:00:00:00:00:0c"}) {
        br_device_info &device = fwtest::add_device(*attached, mac, fwtest::ipv4(198, 51, 100, 10));
        std::strcpy(device.name, "two\nlines");
    }
    // The marks are stored inside the records, so they must be set before the table is written,
    // and they reach fwctl with it.
    attached_marks::set(attached->devices[0], attached_marks::address_conflict);
    attached_marks::set(attached->devices[2], attached_marks::address_conflict);
    ASSERT_EQ(shared_br_device_detect_write_device_info_table_to_shared_momory(attached.get()), 0);
    run_result dump = fwctl({"show", "attached"});
    ASSERT_EQ(dump.status, 0) << dump.err;
    const std::string separator = std::string(67, '=') + "\n";
    // The whole output is compared, tabs included. Neighbouring tabs enclose empty fields, and the
    // newline in each name appears as "?". A marked line has one more tab and the text; an
    // unmarked line ends without either.
    EXPECT_EQ(dump.out, separator + "Attached device count: 3\n"
                            "0\t02:00:00:00:00:0a  198.51.100.10\t\ttwo?lines\t\t\t\taddress conflict\n"
                            "0\t02:00:00:00:00:0b  198.51.100.10\t\ttwo?lines\t\t\t\n"
                            "0\t02:00:00:00:00:0c  198.51.100.10\t\ttwo?lines\t\t\t\taddress conflict\n" +
                            separator);
}

// The export writes through the library's own file replacement and says when it refuses: another
// user's link is not followed (nor its missing target made), and the cause is named.
TEST(Fwctl, ExportThatIsRefusedFailsWithItsCause) {
    start_up();
    auto attached = fwtest::make_image<br_device_info_table>();
    fwtest::add_device(*attached, "02:00:00:00:00:0a", fwtest::ipv4(198, 51, 100, 10));
    ASSERT_EQ(shared_br_device_detect_write_device_info_table_to_shared_momory(attached.get()), 0);
    fwtest::root_only_file secret("/root-only.conf");
    // The links must be made as nobody, because the refusal depends on who owns the link. One
    // points to an existing file that root alone may use, the other to a file that does not exist.
    // The callback returns 0 only if both links were made.
    ASSERT_EQ(fwtest::as_nobody([] {
                  return symlink("/root-only.conf", "/tmp/taken.json") == 0 &&
                                 symlink("/tmp/made-by-root", "/tmp/missing.json") == 0
                             ? 0
                             : 1;
              }),
              0);
    // The first two rows are refused because of the link's owner, 65534 being the uid of nobody.
    // The third has no link at all and must give the system's own reason, so the causes are not
    // lumped together.
    struct row {
        const char *path;
        const char *cause;
    } rows[] = {
        {"/tmp/taken.json", "a link of uid 65534, not followed"},
        {"/tmp/missing.json", "a link of uid 65534, not followed"},
        {"/tmp/no-such-directory/devices.json", "No such file or directory"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.path);
        run_result exported = fwctl({"export", r.path});
        EXPECT_EQ(exported.status, 1);
        EXPECT_TRUE(contains(exported.err, std::string("fwctl: cannot write ") + r.path + ": "))
            << exported.err;
        EXPECT_TRUE(contains(exported.err, r.cause)) << exported.err;
        EXPECT_TRUE(exported.out.empty()) << exported.out;
    }
    // fwctl runs as root here, so file permissions would not have stopped it from writing through
    // the link. The unchanged file shows that the link itself was refused.
    EXPECT_TRUE(secret.untouched());
    EXPECT_FALSE(fwtest::file_exists("/tmp/made-by-root")) << "nothing made through the link";
}

// With size 0 and no flags shmget only looks up an existing segment and creates none. Removing it
// frees the key at once on Linux, so the caller can make a different segment under it. A failed
// ASSERT leaves this function only; the calling test goes on.
void remove_segment(int key) {
    int id = shmget(key, 0, 0);
    ASSERT_GE(id, 0);
    ASSERT_EQ(shmctl(id, IPC_RMID, nullptr), 0);
}

// Why a table cannot be read, as the library found it.
TEST(Fwctl, ReadFailuresNameTheirCause) {
    // Not started: no segment.
    EXPECT_TRUE(contains(fwctl({"show", "history"}).err,
                         "cannot read the historical table: detection start-up has not run"));

    // A lock that another process holds for longer than the bound.
    start_up();
    // The test process takes the lock itself with -1 and keeps it while fwctl runs, so fwctl can
    // only wait until its time-out. The call with 1 below gives it back.
    ASSERT_EQ(tolm_lock_shm(0x11223344, -1), 0);
    run_result stuck = fwctl({"show", "attached"});
    EXPECT_EQ(stuck.status, 1);
    EXPECT_TRUE(contains(stuck.err, "lock was not given within the lock's time-out")) << stuck.err;
    EXPECT_EQ(tolm_lock_shm(0x11223344, 1), 0);

    // A segment another user made in place of root's: refused.
    remove_segment(0x11223348);
    // The segment has the expected size and its mode 0666 lets everyone in, so neither size nor
    // permission can explain a failure. What is left is its owner, nobody.
    ASSERT_EQ(fwtest::as_nobody([] {
                  return shmget(0x11223348, sizeof(br_historical_device_table),
                                IPC_CREAT | 0666) >= 0
                             ? 0
                             : 1;
              }),
              0);
    run_result refused = fwctl({"show", "history"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(contains(refused.err, "belongs to another user: refused")) << refused.err;

    // Root's segment that lets no other user in.
    remove_segment(0x11223347);
    // This is the reverse case: the owner is root, as expected, but mode 0600 shuts out others.
    // fwctl therefore has to run as nobody, since root would pass the permission check.
    ASSERT_GE(shmget(0x11223347, sizeof(br_known_satellite_table), IPC_CREAT | 0600), 0);
    run_result denied = fwctl_as_nobody({"show", "satellites"});
    EXPECT_EQ(denied.status, 1);
    EXPECT_TRUE(contains(denied.err, "permission denied")) << denied.err;
}

// What explains a detector that is gone: its own log, how it ended (the sandbox's init reaped
// it) and what runs now.
constexpr const char *detector_log = "/tmp/device_detect_d.log";
// This is streamed into assertions, so it is gathered only when one fails and shows the state at
// that moment. The log has content only if fwctl was started with detector_log as its error path,
// because the daemon inherits that descriptor.
std::string detector_story() {
    return "detector's log:\n" + fwtest::read_file(detector_log) +
           "ended processes:\n" + fwtest::read_file("/run/fwsandbox/ended.log") +
           "processes:\n" + fwtest::shell_output("ps -o pid,stat,args");
}

TEST(Fwctl, StartScanAndStopWithTheDaemon) {
    // There is no start_up() here, since fwctl start must load the module and prepare detection
    // itself. Standard error goes to a separate log because the daemon keeps writing to it, while
    // each later fwctl run truncates the usual error file.
    run_result started = fwctl({"start"}, detector_log);
    ASSERT_EQ(started.status, 0) << started.err;
    EXPECT_TRUE(contains(started.out, "detection started: device_detect_d pid ")) << started.out;
    EXPECT_TRUE(contains(fwtest::shell_output("cat /run/kmod/log"),
                         "insmod /lib/modules/4.1.52/extra/br_device_detect.ko"));
    // Starting twice is a success that changes nothing: the status is 0 and the process count
    // below stays at one.
    run_result again = fwctl({"start"});
    EXPECT_EQ(again.status, 0);
    EXPECT_TRUE(contains(again.out, "running already")) << again.out;
    EXPECT_EQ(fwtest::shell_output("pidof device_detect_d | wc -w"), "1\n");

    // No LAN here: the daemon finds nothing, and says so with 0.
    run_result scan = fwctl({"scan", "--wait", "20"});
    EXPECT_EQ(scan.status, 0) << scan.err;
    EXPECT_TRUE(contains(scan.out, "scan done in ")) << scan.out;
    EXPECT_TRUE(contains(scan.out, ": 0 devices")) << scan.out;
    // Without --wait the command must also succeed with the daemon running.
    EXPECT_EQ(fwctl({"scan"}).status, 0);

    // A daemon that does not answer: the wait runs out, with its progress on the way.
    ASSERT_EQ(fwtest::shell("killall -STOP device_detect_d"), 0) << detector_story();
    // SIGSTOP leaves the process in place but silent, so fwctl still finds a detector and must
    // wait. The result is therefore 3, and not the 1 given when none runs. One progress line is
    // expected after the first of the two seconds.
    run_result stuck = fwctl({"scan", "--wait", "2"});
    EXPECT_EQ(stuck.status, 3);
    EXPECT_TRUE(contains(stuck.err, "fwctl: waiting for the scan: 1 s of 2 s\n")) << stuck.err;
    EXPECT_TRUE(contains(stuck.err, "fwctl: the scan did not end within 2 s")) << stuck.err;
    // The daemon has to run again before the stop below, because a stopped process does not handle
    // a termination signal until it is continued.
    ASSERT_EQ(fwtest::shell("killall -CONT device_detect_d"), 0) << detector_story();

    run_result stopped = fwctl({"stop"});
    EXPECT_EQ(stopped.status, 0) << stopped.err;
    EXPECT_EQ(stopped.out, "detection stopped\n");
    EXPECT_FALSE(daemon_running());
    EXPECT_TRUE(contains(fwtest::shell_output("cat /run/kmod/log"), "rmmod br_device_detect"));
    // A second stop still unloads the module, and its message tells this case apart from ending a
    // running detector.
    EXPECT_EQ(fwctl({"stop"}).out, "detection was not running; module unloaded\n");
    // With the detector gone there is nothing to connect to, so watch must fail at once and name
    // the path it tried, not wait for changes.
    run_result watch = fwctl({"watch"});
    EXPECT_EQ(watch.status, 1);
    EXPECT_TRUE(contains(watch.err, "cannot reach the detector at /tmp/device_detect_d/changes"))
        << watch.err;
}

TEST(Fwctl, ScanThatEndsWithoutATableIsAFailure) {
    // The daemon without the start-up: no segment to publish into.
    fwtest::shell("device_detect_d 2>/dev/null &");
    // The daemon starts in the background, so the test waits for its pid file. A scan sent earlier
    // could find no detector and fail for the wrong reason.
    ASSERT_TRUE(eventually([] { return fwtest::file_exists("/tmp/device_detect_d/pid"); }));
    run_result scan = fwctl({"scan", "--wait", "20"});
    // The scan does end, so this is status 1 and not the 3 of a wait that ran out. The daemon's
    // result, -1, is passed on in the message.
    EXPECT_EQ(scan.status, 1);
    EXPECT_TRUE(contains(scan.err, "the scan ended without a table (result -1)")) << scan.err;
    fwtest::shell("killall device_detect_d");
    // killall only sends the signal. Waiting until the process is gone keeps this daemon from
    // being found by whatever runs next.
    EXPECT_TRUE(eventually([] { return !daemon_running(); }));
}

}  // namespace
