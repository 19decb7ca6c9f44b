// SPDX-License-Identifier: MIT
// The identity-file crawl over 256 device files against the same crawl written plainly.
//
// The floor runs the same listing command through system() (the crawl's order and its listing
// file are part of what it does), reads the listing with fgets, and for every file: open, fstat,
// one read into a malloc'd buffer, cJSON_Parse, cJSON_GetObjectItem for the eight members, a
// bounded copy of each string, cJSON_Delete. Its table is checked to be the crawler's. The
// counter listing_us is the floor's time in the listing command alone.
#include <cjson/cJSON.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "bench.h"
#include "common/heap.h"
#include "fwshared.h"

namespace {

constexpr int device_files = 256;

std::string device_json(int i) {
    char mac[18];
    std::snprintf(mac, sizeof mac, "02:00:00:00:%02X:%02X", i >> 8, i & 0xff);
    std::string custom = i % 4 == 0 ? "Kitchen tablet " + std::to_string(i) : "";
    return std::string("{\n") + "  \"DeviceMac\": \"" + mac + "\",\n" +
           "  \"DeviceIP\": \"198.18.0." + std::to_string(i) + "\",\n" +
           "  \"DisplayNameCustom\": \"" + custom + "\",\n" +
           "  \"DisplayNameDPI\": \"Galaxy-S23-" + std::to_string(i) + "\",\n" +
           "  \"DisplayNameCorvane\": \"android-" + std::to_string(1000 + i) + "\",\n" +
           "  \"DeviceTypeCustom\": \"\",\n" + "  \"DeviceTypeCorvane\": \"Smart Phone\",\n" +
           "  \"DisplayModelCustom\": \"\",\n" + "  \"DeviceModel\": \"SM-S911B\",\n" +
           "  \"DeviceBrand\": \"Samsung\",\n  \"DeviceOS\": \"Android 14\",\n" +
           "  \"ConnectionType\": \"5GHz Wireless\",\n  \"LastSeen\": 1734890000,\n" +
           "  \"Sources\": [{\"Name\": \"DPI\", \"Confidence\": 87}, {\"Name\": \"DHCP\", "
           "\"Confidence\": 60}]\n" +
           "}\n";
}

bool make_device_files() {
    for (int i = 0; i < device_files; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "/tmp/dal/d2d/02000000%04X_DeviceIdList.json", i);
        if (!fwbench::write_file(name, device_json(i))) return false;
    }
    return true;
}

constexpr const char *members[] = {"DeviceMac",          "DisplayNameCustom", "DisplayNameDPI",
                                   "DisplayNameCorvane", "DeviceTypeCustom",  "DeviceTypeCorvane",
                                   "DisplayModelCustom", "DeviceModel"};

char *field_of(dil_crawler_entry &entry, int member) {
    char *fields[] = {entry.DeviceMac,          entry.DisplayNameCustom, entry.DisplayNameDPI,
                      entry.DisplayNameCorvane, entry.DeviceTypeCustom,  entry.DeviceTypeCorvane,
                      entry.DisplayModelCustom, entry.DeviceModel};
    return fields[member];
}

void floor_read_file(dil_crawler_entry &entry) {
    int fd = open(entry.file_path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat info;
    if (fstat(fd, &info) == 0) {
        std::size_t size = static_cast<std::size_t>(info.st_size);
        char *text = static_cast<char *>(std::malloc(size + 1));
        ssize_t got = read(fd, text, size);
        text[got > 0 ? got : 0] = '\0';
        if (cJSON *root = cJSON_Parse(text)) {
            for (int m = 0; m < 8; ++m) {
                const cJSON *item = cJSON_GetObjectItem(root, members[m]);
                if (cJSON_IsString(item)) std::strncpy(field_of(entry, m), item->valuestring, 64);
            }
            cJSON_Delete(root);
        }
        std::free(text);
    }
    close(fd);
}

double floor_listing_seconds = 0;

void floor_crawl(dil_crawler_table &table) {
    table.count = 0;
    auto start = fwbench::steady::now();
    // The library's crawl ignores the status too (grep exits 1 for an empty folder).
    [[maybe_unused]] int status =
        std::system("ls /tmp/dal/d2d/ | grep DeviceIdList > /tmp/dal_list.log");
    floor_listing_seconds += fwbench::seconds_between(start, fwbench::steady::now());
    FILE *listing = std::fopen("/tmp/dal_list.log", "r");
    if (!listing) return;
    char line[64];
    while (table.count < DIL_CRAWLER_ENTRY_MAX && std::fgets(line, sizeof line, listing)) {
        line[std::strcspn(line, "\n")] = '\0';
        dil_crawler_entry &entry = table.devices[table.count++];
        std::snprintf(entry.file_path, sizeof entry.file_path, "/tmp/dal/d2d/%s", line);
        floor_read_file(entry);
    }
    std::fclose(listing);
}

void BM_CrawlerOver256Files(benchmark::State &state) {
    auto table = fw::zeroed_heap<dil_crawler_table>();
    auto floor_table = fw::zeroed_heap<dil_crawler_table>();
    if (!table || !floor_table) return state.SkipWithError("no memory");
    shared_dil_table_json_file_crawler(table.get());
    floor_crawl(*floor_table);
    if (!fwbench::require(state,
                          table->count == device_files &&
                              std::memcmp(table.get(), floor_table.get(), sizeof *table) == 0,
                          "the floor's table is not the crawler's"))
        return;
    // Every crawl is handed a zero-filled table, as callers must; the fill is not timed.
    auto zero_tables = [&] {
        std::memset(table.get(), 0, sizeof *table);
        std::memset(floor_table.get(), 0, sizeof *floor_table);
    };
    floor_listing_seconds = 0;
    fwbench::against_floor(
        state, [&] { shared_dil_table_json_file_crawler(table.get()); },
        [&] { floor_crawl(*floor_table); }, zero_tables);
    state.counters["listing_us"] =
        floor_listing_seconds / static_cast<double>(state.iterations()) * 1e6;
}

BENCHMARK(BM_CrawlerOver256Files)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(1.0);

}  // namespace

int main(int argc, char **argv) { return fwbench::run(argc, argv, make_device_files); }
