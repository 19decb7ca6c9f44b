// SPDX-License-Identifier: MIT
// The crawler's listing file, any bytes: every record it makes names a file inside the folder,
// at most DIL_CRAWLER_ENTRY_MAX of them, and files that are no regular file or a link are not
// read (a FIFO must not stall it).
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "fwshared.h"
#include "support/crawler_checks.h"
#include "support/fuzz_support.h"
#include "common/heap.h"

namespace {

constexpr const char *folder = "/tmp/dal/d2d/";

// Files the listing may name: a good one, a link to it, a FIFO, a directory.
void make_folder() {
    fwfuzz::make_dirs("/tmp/dal/d2d");
    fwfuzz::write_file(std::string(folder) + "goodDeviceIdList.json",
                       "{\"DeviceMac\":\"02:00:00:00:00:01\",\"DisplayNameDPI\":\"good\"}");
    fwfuzz::write_file("/tmp/outside.json", "{\"DeviceMac\":\"02:00:00:00:00:02\"}");
    fwfuzz::check(
        symlink("/tmp/outside.json", (std::string(folder) + "linkDeviceIdList.json").c_str()) == 0,
        "symlink");
    mkfifo((std::string(folder) + "fifoDeviceIdList").c_str(), 0644);
    mkdir((std::string(folder) + "dirDeviceIdList").c_str(), 0755);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    fwfuzz::begin_run();
    static const bool made = (make_folder(), true);
    (void)made;
    fwfuzz::set_crawler_listing(std::string(reinterpret_cast<const char *>(data), size));

    auto table = fw::zeroed_heap<dil_crawler_table>();
    shared_dil_table_json_file_crawler(table.get());
    fwfuzz::check(table->count >= 0 && table->count <= DIL_CRAWLER_ENTRY_MAX, "count out of range");
    for (int i = 0; i < table->count; ++i) {
        const dil_crawler_entry &entry = table->devices[i];
        fwfuzz::check_crawled_entry(entry);
        bool good = std::strcmp(entry.file_path, "/tmp/dal/d2d/goodDeviceIdList.json") == 0;
        fwfuzz::check(good == (std::strcmp(entry.DeviceMac, "02:00:00:00:00:01") == 0),
                      "what a record read", entry.file_path);
    }
    fwfuzz::check_query(*table, "02:00");
    return 0;
}
