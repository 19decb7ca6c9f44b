// SPDX-License-Identifier: MIT
// The attached-device table as a JSON file, for readers that take files rather than segments.

#include <cstring>

#include "common/debug_line.h"
#include "common/files.h"
#include "common/heap.h"
#include "common/json.h"
#include "common/render/record_json.h"
#include "fwshared.h"

namespace {

void export_table(const br_device_info_table &table, const char *path) {
    fw::unique_json document = fw::render::export_document(table, path);
    if (!document) return;
    fw::unique_json_text text(cJSON_Print(document.get()));
    if (!text) {
        fw::debug_line("json export", "cJSON_Print found no memory for %s", path);
        return;
    }
    // Replaced in one step, so that a reader never sees half a document. A file that cannot be
    // written keeps its last content; replace_file's debug line says why.
    (void)fw::replace_file(path, text.get(), std::strlen(text.get()));
}

}  // namespace

extern "C" {

int shared_br_device_detect_write_device_info_table_to_json(const br_device_info_table *table,
                                                            const char *path) {
    if (table && path) export_table(*table, path);
    return 0;
}

int shared_br_device_detect_write_device_info_table_to_json_from_shared_momory(const char *path) {
    auto table = fw::zeroed_heap<br_device_info_table>();
    // A table that cannot be read is not exported: the file keeps its last good content.
    if (table && path &&
        shared_br_device_detect_read_device_info_table_from_shared_momory(table.get()) == 0)
        export_table(*table, path);
    return 0;
}

}  // extern "C"
