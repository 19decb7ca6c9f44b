// SPDX-License-Identifier: MIT
// Device-type names to the indexes the web pages use.

#include <cstring>

#include "dil_crawler/json_file.h"
#include "fwshared.h"

namespace {

constexpr const char *type_index_path = "/www/device_type/device_type_DIL.json";

}  // namespace

extern "C" {

int shared_dil_mapping_device_type_id(const char *type_name) {
    if (!type_name) return 0;
    // Unlike the device files, the web asset is the firmware's own: a link to it is trusted.
    fw::unique_json index = fw::dil_crawler::parse_json_file(
        type_index_path, DIL_TYPE_INDEX_FILE_MAX, fw::dil_crawler::symlinks::follow);
    if (!index) return 0;
    std::size_t prefix_length = std::strlen(type_name);
    int result = 0;
    const cJSON *element;
    // A later match overrides an earlier one.
    cJSON_ArrayForEach(element, index.get()) {
        const char *type = fw::dil_crawler::string_member(element, "Device type");
        if (!type || std::strncmp(type, type_name, prefix_length) != 0) continue;
        const cJSON *device_index = cJSON_GetObjectItem(element, "Device Index");
        if (cJSON_IsNumber(device_index)) result = device_index->valueint;
    }
    return result;
}

}  // extern "C"
