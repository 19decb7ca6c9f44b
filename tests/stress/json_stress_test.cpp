// SPDX-License-Identifier: MIT
// Many processes export to one JSON path at once, from their own images and from the segment,
// while readers open the path over and over: every read is one whole document of one table, and
// no temporary file is left beside it.
#include <cjson/cJSON.h>
#include <dirent.h>
#include <string>

#include "fwshared.h"
#include "images.h"
#include "stress_support.h"

namespace {

using fwstress::board;
using fwstress::clock;

// Exporters keep replacing one JSON file while readers parse it, and the content itself reveals a
// mixture. A table carries its generation number in each device name, and its device count follows
// from that number, so a reader needs only the text to tell whether it came from one table. Faults
// and finished rounds are counted on a board shared by the processes and compared once they have
// ended; the directory is listed after that.
constexpr const char *path = "/tmp/export/devices.json";
constexpr int exporters = 8, readers = 8;
enum { exports, reads };
enum { not_whole, mixed, missing };

// A table of `generation`: generation % 40 + 1 devices, every one named after the generation.
void fill_table(br_device_info_table &table, std::uint32_t generation) {
    // The exporters reuse one image, so without this a smaller generation would keep the devices
    // of a larger one behind its count.
    std::memset(&table, 0, sizeof table);
    // The count runs from 1 to 40: generation 39 gives 40 devices and generation 40 gives 1. A
    // table is thus never empty, and its first name is there to be read.
    table.count = static_cast<int>(generation % 40 + 1);
    for (int i = 0; i < table.count; ++i) {
        br_device_info &device = table.devices[i];
        const unsigned char mac[6] = {
            0x02, 0x4A, 0, 0, static_cast<unsigned char>(i >> 8), static_cast<unsigned char>(i)};
        std::memcpy(device.mac, mac, 6);
        device.ip = fwtest::ipv4(198, 51, 100, static_cast<unsigned>(i + 1));
        std::snprintf(device.name, sizeof device.name, "g%u", generation);
        std::snprintf(device.userAgent, sizeof device.userAgent,
                      "agent of generation %u, device %d", generation, i);
    }
}

// The document's generation when it is one table's whole export.
bool document_is_whole(const std::string &text, board &b) {
    // An empty or cut-off text gives null and counts as not whole. Otherwise the tree belongs to
    // this function and must be deleted before it returns.
    cJSON *document = cJSON_Parse(text.c_str());
    if (!document) {
        ++b.faults[not_whole];
        return false;
    }
    std::string name;
    int members = 0;
    bool same = true;
    for (cJSON *device = document->child; device; device = device->next, ++members) {
        cJSON *item = cJSON_GetObjectItem(device, "name");
        // A device without a string name yields "", which differs from a real name or, if all are
        // like that, fails the scan below.
        std::string this_name = cJSON_IsString(item) ? item->valuestring : "";
        if (members == 0) name = this_name;
        same = same && this_name == name;
    }
    unsigned generation = 0;
    // The first name decides how many members there must be: "g45" calls for 45 % 40 + 1 = 6. A
    // document without members leaves the name empty, so the scan does not return 1 and it counts
    // as mixed.
    if (!same || std::sscanf(name.c_str(), "g%u", &generation) != 1 ||
        members != static_cast<int>(generation % 40 + 1))
        ++b.faults[mixed];
    cJSON_Delete(document);
    return true;
}

TEST(JsonExportUnderManyProcesses, ReadersAlwaysParseOneWholeDocument) {
    ASSERT_EQ(wynshm_init(0x11223344, sizeof(br_device_info_table)), 0);
    fwtest::make_dirs("/tmp/export");
    auto first = fwtest::make_image<br_device_info_table>();
    fill_table(*first, fwstress::generation_of(0, 1));
    ASSERT_EQ(shared_br_device_detect_write_device_info_table_to_shared_momory(first.get()), 0);
    // The file must exist before the first reader starts; otherwise the missing counter would
    // record the start-up and not a gap during replacement.
    ASSERT_EQ(shared_br_device_detect_write_device_info_table_to_json(first.get(), path), 0);

    fwstress::shared_board b;
    fwstress::process_group group;
    auto end = clock::now() + fwstress::work_time;
    for (int e = 1; e <= exporters; ++e) {
        group.spawn([&, e] {
            auto table = fwtest::make_image<br_device_info_table>();
            for (std::uint32_t iteration = 1; fwstress::keep_going(*b, end); ++iteration) {
                fill_table(*table, fwstress::generation_of(e, iteration));
                // Exporters 1, 3, 5 and 7 go through the segment. Another one may publish between
                // the two calls, so the file can hold that one's generation, which is fine as long
                // as it is whole.
                if (e % 2) {  // half publish and export the segment, half export their image
                    shared_br_device_detect_write_device_info_table_to_shared_momory(table.get());
                    shared_br_device_detect_write_device_info_table_to_json_from_shared_momory(
                        path);
                } else {
                    shared_br_device_detect_write_device_info_table_to_json(table.get(), path);
                }
                ++b->done[exports];
            }
            return 0;
        });
    }
    for (int r = 0; r < readers; ++r) {
        group.spawn([&] {
            while (fwstress::keep_going(*b, end)) {
                // An export that removed the old file before putting the new one in place would be
                // caught here.
                if (!fwtest::file_exists(path)) ++b->faults[missing];
                document_is_whole(fwtest::read_file(path), *b);
                ++b->done[reads];
            }
            return 0;
        });
    }
    fwstress::finish(group, *b);
    EXPECT_GT(b->done[exports], exporters);
    EXPECT_GT(b->done[reads], readers);
    EXPECT_EQ(b->faults[not_whole], 0);
    EXPECT_EQ(b->faults[mixed], 0);
    EXPECT_EQ(b->faults[missing], 0);

    // The exporters have finished, so a temporary name still found now was left behind and is not
    // work in progress.
    std::vector<std::string> left;
    DIR *dir = opendir("/tmp/export");
    ASSERT_NE(dir, nullptr);
    while (dirent *entry = readdir(dir))
        if (entry->d_name[0] != '.') left.push_back(entry->d_name);
    closedir(dir);
    EXPECT_EQ(left, std::vector<std::string>{"devices.json"});
}

}  // namespace
