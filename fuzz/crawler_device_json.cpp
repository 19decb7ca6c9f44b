// SPDX-License-Identifier: MIT
// One identity-layer device file, any bytes: the crawler fills its record with at most 64
// characters of each string member the file has, as cJSON reads the file, and nothing else.
#include <cjson/cJSON.h>
#include <cstring>
#include <string>

#include "fwshared.h"
#include "support/crawler_checks.h"
#include "support/fuzz_support.h"
#include "common/heap.h"

namespace {

constexpr const char *file_name = "fuzzDeviceIdList.json";

// The value the record must hold for a member: its string's first 64 characters, or "".
std::string expected_value(const cJSON *root, const char *member) {
    const cJSON *item = cJSON_GetObjectItem(root, member);
    if (!cJSON_IsString(item) || !item->valuestring) return "";
    return std::string(item->valuestring).substr(0, 64);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    fwfuzz::begin_run();
    static const bool folder = (fwfuzz::make_dirs("/tmp/dal/d2d"), true);
    (void)folder;
    std::string content(reinterpret_cast<const char *>(data), size);
    fwfuzz::write_file(std::string("/tmp/dal/d2d/") + file_name, content);
    fwfuzz::set_crawler_listing(std::string(file_name) + "\n");

    auto table = fw::zeroed_heap<dil_crawler_table>();
    shared_dil_table_json_file_crawler(table.get());
    fwfuzz::check(fwfuzz::crawler_listings() == 1, "the listing command did not run once");
    fwfuzz::check(table->count == 1, "one file, one record");
    const dil_crawler_entry &entry = table->devices[0];
    fwfuzz::check_crawled_entry(entry);
    fwfuzz::check(std::strcmp(entry.file_path, "/tmp/dal/d2d/fuzzDeviceIdList.json") == 0,
                  "file_path");

    // The file as the crawler must have seen it: whole, NUL-terminated, parsed by cJSON.
    cJSON *root = size <= DIL_CRAWLER_FILE_MAX ? cJSON_Parse(content.c_str()) : nullptr;
    const struct {
        const char *member;
        const char *field;
    } fields[] = {
        {"DeviceMac", entry.DeviceMac},
        {"DisplayNameCustom", entry.DisplayNameCustom},
        {"DisplayNameDPI", entry.DisplayNameDPI},
        {"DisplayNameCorvane", entry.DisplayNameCorvane},
        {"DeviceTypeCustom", entry.DeviceTypeCustom},
        {"DeviceTypeCorvane", entry.DeviceTypeCorvane},
        {"DisplayModelCustom", entry.DisplayModelCustom},
        {"DeviceModel", entry.DeviceModel},
    };
    for (const auto &f : fields) {
        std::string expected = root ? expected_value(root, f.member) : "";
        fwfuzz::check(expected == std::string(f.field, strnlen(f.field, 65)),
                      "member copied wrongly", f.member);
    }
    cJSON_Delete(root);

    fwfuzz::check_query(*table, "");
    fwfuzz::check_query(*table, std::string(entry.DeviceMac, strnlen(entry.DeviceMac, 8)).c_str());
    return 0;
}
