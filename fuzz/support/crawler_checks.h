// SPDX-License-Identifier: MIT
// What every crawled table keeps, whatever the files held.
#pragma once

#include <cstring>

#include "fwshared.h"
#include "support/fuzz_support.h"

namespace fwfuzz {

// Checks shared by the crawler targets, one for a single table entry and one for a query over the
// whole table. The entry check establishes that the path is terminated before it searches it as a
// string. The query check fills its outputs with known values beforehand, so outputs the query
// leaves alone are still defined when they are examined.
inline void check_crawled_entry(const dil_crawler_entry &entry) {
    check(terminated_within(entry.file_path, 256), "file_path not terminated");
    check(std::strncmp(entry.file_path, "/tmp/dal/d2d/", 13) == 0, "file_path outside the folder",
          entry.file_path);
    // The prefix is 13 characters long, so the search starts at the file name and any further
    // slash means a subfolder or a path that climbs out.
    check(std::strchr(entry.file_path + 13, '/') == nullptr, "file_path leaves the folder",
          entry.file_path);
    check(std::strchr(entry.file_path, '\n') == nullptr, "newline in file_path");
    for (const char *field : {entry.DeviceMac, entry.DisplayNameCustom, entry.DisplayNameDPI,
                              entry.DisplayNameCorvane, entry.DeviceTypeCustom,
                              entry.DeviceTypeCorvane, entry.DisplayModelCustom, entry.DeviceModel})
        check(terminated_within(field, 64), "field not terminated");
}

// Runs the query over the table for `mac`; its outputs are terminated texts and flags.
inline void check_query(const dil_crawler_table &table, const char *mac) {
    // 64 characters plus terminator for the texts; 6 bytes for a flag, just enough for "false" or
    // "unset" with its terminator.
    char name[65], model[65], type[65], name_flag[6], model_flag[6], type_flag[6];
    std::memset(name, 0, sizeof name);
    std::memset(model, 0, sizeof model);
    std::memset(type, 0, sizeof type);
    // A marker of its own, distinct from both answers, so a flag the query does not write is still
    // accepted below.
    std::strcpy(name_flag, "unset");
    std::strcpy(model_flag, "unset");
    std::strcpy(type_flag, "unset");
    shared_dil_get_crawler_result_to_struct(&table, mac, name, name_flag, model, model_flag, type,
                                            type_flag);
    for (const char *out : {name, model, type})
        check(terminated_within(out, 64), "query output not terminated");
    for (const char *flag : {name_flag, model_flag, type_flag})
        check(!std::strcmp(flag, "true") || !std::strcmp(flag, "false") ||
                  !std::strcmp(flag, "unset"),
              "query flag", flag);
}

}  // namespace fwfuzz
