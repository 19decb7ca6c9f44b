// SPDX-License-Identifier: MIT
// The crawl of the identity layer's device files into the caller's table.

#include <cstdio>
#include <cstring>
#include <fcntl.h>

#include "common/command.h"
#include "common/debug_line.h"
#include "common/files.h"
#include "common/fixed_paths.h"
#include "common/text.h"
#include "common/text_input.h"
#include "dil_crawler/json_file.h"
#include "fwshared.h"

namespace {

constexpr char device_folder[] = "/tmp/dal/d2d/";
constexpr const char *listing_path = "/tmp/dal_list.log";
// A fixed command line: no caller text reaches the shell; names come back through the file.
constexpr const char *listing_command = "ls /tmp/dal/d2d/ | grep DeviceIdList > /tmp/dal_list.log";

constexpr const char *step = "shared_dil_table_json_file_crawler";

constexpr std::size_t path_chars = sizeof(dil_crawler_entry::file_path) - 1;
constexpr std::size_t name_chars = path_chars - (sizeof device_folder - 1);

// The next name of the listing that can stand in the folder and fits a record's path; false at
// the end. Longer lines are skipped whole, so no piece of one is taken for another file's name.
bool next_name(std::FILE *listing, char (&name)[name_chars + 2]) {
    bool cut = false;
    while (fw::read_line_head(listing, name, sizeof name, &cut)) {
        std::size_t length = std::strlen(name);
        if (!cut && length > 0 && name[length - 1] == '\n') name[--length] = '\0';
        const char *refusal = cut || length > name_chars ? "longer than a record's path holds"
                              : length == 0              ? "empty"
                              : std::strchr(name, '/')   ? "not a name in the folder"
                                                         : nullptr;
        if (!refusal) return true;
        fw::debug_line(step, "listing line \"%.*s\" refused: %s", 40, name, refusal);
    }
    return false;
}

constexpr std::size_t member_width = sizeof(dil_crawler_entry::DeviceMac);
using text_field = char (dil_crawler_entry::*)[member_width];

struct member_field {
    const char *member;
    text_field field;
};

constexpr member_field member_fields[] = {
    {"DeviceMac", &dil_crawler_entry::DeviceMac},
    {"DisplayNameCustom", &dil_crawler_entry::DisplayNameCustom},
    {"DisplayNameDPI", &dil_crawler_entry::DisplayNameDPI},
    {"DisplayNameCorvane", &dil_crawler_entry::DisplayNameCorvane},
    {"DeviceTypeCustom", &dil_crawler_entry::DeviceTypeCustom},
    {"DeviceTypeCorvane", &dil_crawler_entry::DeviceTypeCorvane},
    {"DisplayModelCustom", &dil_crawler_entry::DisplayModelCustom},
    {"DeviceModel", &dil_crawler_entry::DeviceModel},
};

void set_path(dil_crawler_entry &entry, const char *name) {
    // next_name() gives at most name_chars characters, so the folder and the name always fit;
    // the precision says so to the compiler.
    char path[path_chars + 1];
    std::snprintf(path, sizeof path, "%s%.*s", device_folder, static_cast<int>(name_chars), name);
    fw::copy_text_field(entry.file_path, path_chars, path, path_chars);
}

// Fills the record's text fields from its file; a file that cannot be read leaves them as they are.
void read_device_file(dil_crawler_entry &entry) {
    fw::unique_json device = fw::dil_crawler::parse_json_file(entry.file_path, DIL_CRAWLER_FILE_MAX,
                                                              fw::dil_crawler::symlinks::refuse);
    if (!device) return;
    for (const member_field &field : member_fields) {
        const char *text = fw::dil_crawler::string_member(device.get(), field.member);
        if (text) fw::copy_text_field(entry.*field.field, member_width - 1, text, member_width - 1);
    }
}

}  // namespace

extern "C" {

void shared_dil_table_json_file_crawler(dil_crawler_table *table) {
    if (!table) return;
    table->count = 0;
    // The listing is made afresh before the listing command writes it (fw::fresh_listing): a link
    // or FIFO that another user left at the path is removed, never written through.
    fw::unique_file listing = fw::fresh_listing(AT_FDCWD, listing_path);
    if (!listing) return;
    // The listing's status tells nothing the listing file does not: an empty one means no files.
    fw::run_fixed_command(listing_command);
    char name[name_chars + 2];
    while (table->count < DIL_CRAWLER_ENTRY_MAX && next_name(listing.get(), name)) {
        dil_crawler_entry &entry = table->devices[table->count++];
        set_path(entry, name);
        read_device_file(entry);
    }
}

}  // extern "C"
