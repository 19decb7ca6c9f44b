// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cjson/cJSON.h>
#include <csignal>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "fwshared.h"
#include "images.h"
#include "other_user.h"
#include "sandbox.h"

namespace {

using fwtest::add_device;
using fwtest::make_image;

// The members of a parsed object in document order, names repeated as they come.
std::vector<std::pair<std::string, const cJSON *>> members(const cJSON *object) {
    std::vector<std::pair<std::string, const cJSON *>> list;
    for (const cJSON *child = object ? object->child : nullptr; child; child = child->next)
        list.emplace_back(child->string ? child->string : "", child);
    return list;
}

struct parsed_document {
    explicit parsed_document(const std::string &text) : root(cJSON_Parse(text.c_str())) {}
    ~parsed_document() { cJSON_Delete(root); }
    cJSON *root;
};

// Names of the entries of a directory, but . and .., sorted
std::vector<std::string> directory_entries(const char *path) {
    std::vector<std::string> names;
    DIR *dir = opendir(path);
    if (!dir) return names;
    while (dirent *entry = readdir(dir))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

bool write_all(int fd, const std::string &text) {
    for (size_t done = 0; done < text.size();) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

std::string read_all(int fd) {
    std::string text;
    char buffer[65536];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    return text;
}

mode_t permissions(const char *path) {
    struct stat info {};
    stat(path, &info);
    return info.st_mode & 07777;
}

struct JsonExport : testing::Test {
    void SetUp() override { fwtest::make_dirs("/tmp/out"); }
    // 256 records with long texts: a document of about 100 KB, more than a pipe holds.
    void fill_table() {
        for (int i = 0; i < 256; ++i) {
            br_device_info &device = add_device(*table, "02:00:00:00:00:01", 0);
            std::memset(device.userAgent, 'U', sizeof device.userAgent - 1);
        }
    }
    std::string exported(const char *path = "/tmp/out/devices.json") {
        EXPECT_EQ(shared_br_device_detect_write_device_info_table_to_json(table.get(), path), 0);
        return fwtest::read_file(path);
    }
    fwtest::image<br_device_info_table> table = make_image<br_device_info_table>();
};

TEST_F(JsonExport, EmptyTableIsAnEmptyObject) {
    EXPECT_EQ(exported(), "{\n}");
    parsed_document document(fwtest::read_file("/tmp/out/devices.json"));
    ASSERT_TRUE(cJSON_IsObject(document.root));
    EXPECT_TRUE(members(document.root).empty());
}

TEST_F(JsonExport, RecordGivesElevenMembersInOrderAsCJsonPrintsThem) {
    br_device_info &device = add_device(*table, "00:11:22:aa:bb:cc", 0);
    std::strcpy(device.type, "Computer");
    std::strcpy(device.model, "M1");
    std::strcpy(device.name, "Office \"PC\"");
    std::strcpy(device.connection, "Wired");
    std::strcpy(device.connInterface, "eth0");
    std::memset(device.userAgent, 'U', sizeof device.userAgent);  // no terminator: read bounded
    device.linkspeed = 0;
    device.rssi = -45;
    device.entry_no = 7;  // not exported, nor are the QoS fields
    device.iqos_priority = 3;
    device.down_speed = 1.5;
    EXPECT_EQ(exported(),
              "{\n"
              "\t\"001122AABBCC\":\t{\n"
              "\t\t\"type\":\t\"Computer\",\n"
              "\t\t\"model\":\t\"M1\",\n"
              "\t\t\"name\":\t\"Office \\\"PC\\\"\",\n"
              "\t\t\"mac\":\t\"00:11:22:AA:BB:CC\",\n"
              "\t\t\"ip\":\t\"0.0.0.0\",\n"
              "\t\t\"connection\":\t\"Wired\",\n"
              "\t\t\"connInterface\":\t\"eth0\",\n"
              "\t\t\"userAgent\":\t\"" +
                  std::string(128, 'U') +
                  "\",\n"
                  "\t\t\"connAP\":\t\"00:00:00:00:00:00\",\n"
                  "\t\t\"linkspeed\":\t0,\n"
                  "\t\t\"rssi\":\t-45\n"
                  "\t}\n"
                  "}");
}

TEST_F(JsonExport, ValuesReadBackAsTheRecordHoldsThem) {
    br_device_info &device = add_device(*table, "0a:1b:2c:3d:4e:5f", fwtest::ipv4(198, 51, 100, 7));
    fwtest::mac_bytes("f0:e1:d2:c3:b4:a5", device.connAP);
    device.linkspeed = 866.7f;
    device.rssi = 2147483647;
    parsed_document document(exported());
    auto records = members(document.root);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].first, "0A1B2C3D4E5F");
    const cJSON *record = records[0].second;
    EXPECT_STREQ(cJSON_GetObjectItem(record, "mac")->valuestring, "0A:1B:2C:3D:4E:5F");
    EXPECT_STREQ(cJSON_GetObjectItem(record, "ip")->valuestring, "198.51.100.7");
    EXPECT_STREQ(cJSON_GetObjectItem(record, "connAP")->valuestring, "F0:E1:D2:C3:B4:A5");
    EXPECT_EQ(cJSON_GetObjectItem(record, "linkspeed")->valuedouble, static_cast<double>(866.7f));
    EXPECT_EQ(cJSON_GetObjectItem(record, "rssi")->valuedouble, 2147483647.0);
    EXPECT_STREQ(cJSON_GetObjectItem(record, "type")->valuestring, "");
}

TEST_F(JsonExport, SameMacGivesTwoMembersOfTheSameName) {
    add_device(*table, "02:00:00:00:00:01", fwtest::ipv4(198, 51, 100, 1));
    add_device(*table, "02:00:00:00:00:02", fwtest::ipv4(198, 51, 100, 2));
    add_device(*table, "02:00:00:00:00:01", fwtest::ipv4(198, 51, 100, 3));
    parsed_document document(exported());
    auto records = members(document.root);
    ASSERT_EQ(records.size(), 3u);
    std::vector<std::pair<std::string, std::string>> seen;
    for (auto &[name, record] : records)
        seen.emplace_back(name, cJSON_GetObjectItem(record, "ip")->valuestring);
    EXPECT_EQ(seen,
              (std::vector<std::pair<std::string, std::string>>{{"020000000001", "198.51.100.1"},
                                                                {"020000000002", "198.51.100.2"},
                                                                {"020000000001", "198.51.100.3"}}));
}

TEST_F(JsonExport, ExistingFileIsReplacedWholeAndKeepsItsMode) {
    fwtest::write_file("/tmp/out/devices.json", std::string(5000, 'x'), 0640);
    FILE *reader = std::fopen("/tmp/out/devices.json", "r");  // a reader already at the old file
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(exported(), "{\n}");
    char old_content[6000];
    EXPECT_EQ(std::fread(old_content, 1, sizeof old_content, reader), 5000u);  // still whole
    std::fclose(reader);
    EXPECT_EQ(permissions("/tmp/out/devices.json"), 0640u);
    EXPECT_EQ(directory_entries("/tmp/out"), std::vector<std::string>{"devices.json"});

    umask(027);
    exported("/tmp/out/new.json");
    EXPECT_EQ(permissions("/tmp/out/new.json"), 0640u);  // 0666 less the umask, as for any new file
    umask(0);
    exported("/tmp/out/open.json");
    EXPECT_EQ(permissions("/tmp/out/open.json"), 0666u);
}

// Takes away the effective capabilities, so that permission bits bind this process (the sandbox
// makes it root of its user namespace) as they bind a firmware process.
bool drop_effective_capabilities() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (syscall(SYS_capget, &header, data) != 0) return false;
    data[0].effective = data[1].effective = 0;
    return syscall(SYS_capset, &header, data) == 0;
}

TEST_F(JsonExport, FileIsLeftAloneWhenItCannotBeReplaced) {
    fwtest::make_dirs("/tmp/locked");
    fwtest::write_file("/tmp/locked/devices.json", "old", 0666);
    chmod("/tmp/locked", 0555);
    add_device(*table, "02:00:00:00:00:01", 1);
    pid_t child = fwtest::spawn([&] {
        if (!drop_effective_capabilities()) return 2;
        // The file itself is writable; only the directory refuses the replacement.
        int file = open("/tmp/locked/devices.json", O_WRONLY);
        if (file < 0) return 3;
        close(file);
        if (open("/tmp/locked/probe", O_WRONLY | O_CREAT, 0666) >= 0 || errno != EACCES) return 4;
        return shared_br_device_detect_write_device_info_table_to_json(table.get(),
                                                                       "/tmp/locked/devices.json");
    });
    EXPECT_EQ(fwtest::wait_for(child), 0);
    EXPECT_EQ(fwtest::read_file("/tmp/locked/devices.json"), "old");
    EXPECT_EQ(directory_entries("/tmp/locked"), std::vector<std::string>{"devices.json"});

    EXPECT_EQ(
        shared_br_device_detect_write_device_info_table_to_json(table.get(), "/tmp/none/x.json"),
        0);
    EXPECT_FALSE(fwtest::file_exists("/tmp/none"));
    EXPECT_EQ(shared_br_device_detect_write_device_info_table_to_json(table.get(), nullptr), 0);
    EXPECT_EQ(shared_br_device_detect_write_device_info_table_to_json(nullptr, "/tmp/out/x.json"),
              0);
    EXPECT_FALSE(fwtest::file_exists("/tmp/out/x.json"));
}

// The target is written in place, and the shorter document leaves nothing of the old one.
TEST_F(JsonExport, LinkIsWrittenThroughNotReplaced) {
    fwtest::write_file("/tmp/out/target.json", std::string(4000, 'x'));
    ASSERT_EQ(symlink("target.json", "/tmp/out/link.json"), 0);
    exported("/tmp/out/link.json");
    struct stat info {};
    ASSERT_EQ(lstat("/tmp/out/link.json", &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(fwtest::read_file("/tmp/out/target.json"), "{\n}");
    parsed_document document(fwtest::read_file("/tmp/out/target.json"));
    EXPECT_TRUE(cJSON_IsObject(document.root));
}

TEST_F(JsonExport, SharedTableIsExportedOnlyWhenItCanBeRead) {
    fwtest::write_file("/tmp/out/shared.json", "old");
    EXPECT_EQ(shared_br_device_detect_write_device_info_table_to_json_from_shared_momory(
                  "/tmp/out/shared.json"),
              0);
    EXPECT_EQ(fwtest::read_file("/tmp/out/shared.json"), "old");

    ASSERT_EQ(wynshm_init(0x11223344, sizeof(br_device_info_table)), 0);
    add_device(*table, "02:00:00:00:00:01", fwtest::ipv4(198, 51, 100, 1));
    add_device(*table, "02:00:00:00:00:02", fwtest::ipv4(198, 51, 100, 2));
    ASSERT_EQ(shared_br_device_detect_write_device_info_table_to_shared_momory(table.get()), 0);
    EXPECT_EQ(shared_br_device_detect_write_device_info_table_to_json_from_shared_momory(
                  "/tmp/out/shared.json"),
              0);
    EXPECT_EQ(fwtest::read_file("/tmp/out/shared.json"), exported());
}

TEST_F(JsonExport, AnotherUsersLinkIsRefusedAndItsTargetStaysUntouched) {
    fwtest::root_only_file target("/etc/fwtest-settings");
    ASSERT_EQ(chmod("/tmp/out", 01777), 0);  // as /tmp is: anyone may leave a link here
    ASSERT_EQ(
        fwtest::as_nobody([&] { return symlink(target.path.c_str(), "/tmp/out/devices.json"); }),
        0);
    EXPECT_EQ(shared_br_device_detect_write_device_info_table_to_json(table.get(),
                                                                      "/tmp/out/devices.json"),
              0);
    EXPECT_TRUE(target.untouched());
    char link[64] = {};
    EXPECT_GT(readlink("/tmp/out/devices.json", link, sizeof link - 1), 0);
    EXPECT_EQ(directory_entries("/tmp/out"), std::vector<std::string>{"devices.json"});
}

TEST_F(JsonExport, AnotherUsersFileGivesNoneOfItsPermissionsToTheReplacement) {
    ASSERT_EQ(chmod("/tmp/out", 01777), 0);
    ASSERT_EQ(fwtest::as_nobody([] {
                  fwtest::write_file("/tmp/out/devices.json", "theirs", 0666);
                  return chmod("/tmp/out/devices.json", 0666);
              }),
              0);
    mode_t old_mask = umask(022);
    EXPECT_EQ(exported(), "{\n}");
    umask(old_mask);
    struct stat info {};
    ASSERT_EQ(stat("/tmp/out/devices.json", &info), 0);
    EXPECT_EQ(info.st_uid, 0u);
    EXPECT_EQ(info.st_mode & 07777, 0644u);
}

// Another user keeps swapping the path between a FIFO of theirs and a link of theirs to root's
// file (each made beside it and renamed over it), so that the check that saw a FIFO is followed
// by an open that would meet the link. Root exports all along: the file stays untouched.
TEST_F(JsonExport, PathSwappedBetweenAFifoAndALinkNeverReachesTheLinksTarget) {
    fwtest::root_only_file target("/etc/fwtest-settings");
    ASSERT_EQ(chmod("/tmp/out", 01777), 0);
    pid_t swapper = fwtest::spawn([&] {
        if (setgid(fwtest::nobody) != 0 || setuid(fwtest::nobody) != 0) return 126;
        for (;;) {
            unlink("/tmp/out/.fifo");
            unlink("/tmp/out/.link");
            if (mkfifo("/tmp/out/.fifo", 0666) == 0) rename("/tmp/out/.fifo", "/tmp/out/devices.json");
            if (symlink(target.path.c_str(), "/tmp/out/.link") == 0)
                rename("/tmp/out/.link", "/tmp/out/devices.json");
        }
    });
    // Only once the path is theirs: a file of root's there could not be renamed over.
    struct stat planted {};
    for (int tries = 0; tries < 1000 && lstat("/tmp/out/devices.json", &planted) != 0; ++tries)
        usleep(1000);
    add_device(*table, "02:00:00:00:00:01", fwtest::ipv4(198, 51, 100, 1));
    const timespec start = [] {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        return now;
    }();
    for (timespec now = start; now.tv_sec - start.tv_sec < 2; clock_gettime(CLOCK_MONOTONIC, &now))
        shared_br_device_detect_write_device_info_table_to_json(table.get(),
                                                                "/tmp/out/devices.json");
    kill(swapper, SIGKILL);
    fwtest::wait_for(swapper);
    EXPECT_TRUE(target.untouched()) << fwtest::read_file(target.path);
}

// A FIFO at the path: without a reader nothing is written; a reader that never reads gets what
// fits and the export returns after its bound; a reader that reads gets the whole document.
TEST_F(JsonExport, FifoNeverHoldsTheExport) {
    fill_table();
    ASSERT_EQ(mkfifo("/tmp/out/devices.json", 0666), 0);
    EXPECT_EQ(shared_br_device_detect_write_device_info_table_to_json(table.get(),
                                                                      "/tmp/out/devices.json"),
              0);

    int stalled = open("/tmp/out/devices.json", O_RDONLY | O_NONBLOCK);  // opened, never read
    ASSERT_GE(stalled, 0);
    EXPECT_EQ(shared_br_device_detect_write_device_info_table_to_json(table.get(),
                                                                      "/tmp/out/devices.json"),
              0);
    close(stalled);

    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    pid_t reader = fwtest::spawn([&] {
        close(pipe_ends[0]);
        std::string document = fwtest::read_file("/tmp/out/devices.json");
        return write_all(pipe_ends[1], document) ? 0 : 1;
    });
    close(pipe_ends[1]);
    // The reader opens the FIFO first, as a consumer of the export would: it is there once the
    // FIFO opens for writing without waiting. That end stays open until the export has written,
    // so the reader sees the end of the document only after the export's own end closes.
    int probe = -1;
    for (int tries = 0; tries < 1000 && probe < 0; ++tries) {
        probe = open("/tmp/out/devices.json", O_WRONLY | O_NONBLOCK);
        if (probe < 0) usleep(10000);
    }
    ASSERT_GE(probe, 0) << "the reader did not open the FIFO within 10 s";
    EXPECT_EQ(shared_br_device_detect_write_device_info_table_to_json(table.get(),
                                                                      "/tmp/out/devices.json"),
              0);
    close(probe);
    std::string received = read_all(pipe_ends[0]);
    close(pipe_ends[0]);
    EXPECT_EQ(fwtest::wait_for(reader), 0);
    EXPECT_EQ(received, exported("/tmp/out/plain.json"));
}

// Exporters killed at any moment: the file being written has no name until it is complete, and
// the next export removes what a kill between naming and renaming left (as it removes any
// temporary of a process that is gone), never a live process's.
TEST_F(JsonExport, KilledExportsLeaveNoTemporaryBehind) {
    fill_table();
    pid_t gone = fwtest::spawn([] { return 0; });
    fwtest::wait_for(gone);
    const std::string stale = "devices.json." + std::to_string(gone) + ".1f2e";
    const std::string live = "devices.json." + std::to_string(getpid()) + ".3d4c";
    fwtest::write_file("/tmp/out/" + stale, "half");
    fwtest::write_file("/tmp/out/" + live, "half");

    for (int round = 0; round < 20; ++round) {
        pid_t exporter = fwtest::spawn([&] {
            for (;;)
                shared_br_device_detect_write_device_info_table_to_json(table.get(),
                                                                        "/tmp/out/devices.json");
            return 0;
        });
        usleep(static_cast<useconds_t>(2000 + round * 1500));
        kill(exporter, SIGKILL);
        fwtest::wait_for(exporter);
        exported();
        EXPECT_EQ(directory_entries("/tmp/out"), (std::vector<std::string>{"devices.json", live}))
            << "round " << round;
    }
}

// Names as LAN clients send them, and what the file holds for them: valid UTF-8 passes, each
// ill-formed piece becomes U+FFFD, as a browser decodes it.
TEST_F(JsonExport, FileIsValidUtf8ThatAStrictParserReads) {
    const std::pair<std::string, std::string> names[] = {
        {"Zo\xc3\xab's phone \xf0\x9f\x98\x80", "Zo\xc3\xab's phone \xf0\x9f\x98\x80"},
        {"a\xff"
         "b",
         "a\xef\xbf\xbd"
         "b"},
        {"\x80\xbf", "\xef\xbf\xbd\xef\xbf\xbd"},                  // stray continuation bytes
        {"\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},                  // overlong '/'
        {"\xe2\x82x", "\xef\xbf\xbdx"},                            // cut short, then more text
        {"end\xe2\x82", "end\xef\xbf\xbd"},                        // cut short by the field's end
        {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // a surrogate
        {"\xf4\x90\x80\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // > U+10FFFF
        {"tab\tnew\nline\x1b", "tab\tnew\nline\x1b"},  // escaped by the printer
    };
    unsigned char last = 0;
    for (const auto &[sent, kept] : names) {
        char mac[18];
        std::snprintf(mac, sizeof mac, "02:00:00:00:00:%02x", ++last);
        br_device_info &device = add_device(*table, mac, 0);
        std::memcpy(device.name, sent.data(), sent.size());
        std::memcpy(device.userAgent, sent.data(), sent.size());
    }
    exported();
    EXPECT_EQ(fwtest::shell("/usr/bin/python3 -c 'import json, sys; "
                            "json.load(open(sys.argv[1], encoding=\"utf-8\", errors=\"strict\"))' "
                            "/tmp/out/devices.json"),
              0);
    parsed_document document(fwtest::read_file("/tmp/out/devices.json"));
    auto records = members(document.root);
    ASSERT_EQ(records.size(), std::size(names));
    for (size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(cJSON_GetObjectItem(records[i].second, "name")->valuestring, names[i].second)
            << i;
        EXPECT_EQ(cJSON_GetObjectItem(records[i].second, "userAgent")->valuestring, names[i].second)
            << i;
    }
}

}  // namespace
