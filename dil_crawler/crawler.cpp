// The crawl of the identity layer's device files into the caller's table.

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/layout.h"
#include "common/text.h"
#include "dil_crawler/json_file.h"
#include "fwshared.h"

FW_ASSERT_SIZE(dil_crawler_entry, 777);
FW_ASSERT_OFFSET(dil_crawler_entry, file_path, 0);
FW_ASSERT_OFFSET(dil_crawler_entry, DeviceMac, 257);
FW_ASSERT_OFFSET(dil_crawler_entry, DisplayNameCustom, 322);
FW_ASSERT_OFFSET(dil_crawler_entry, DisplayNameDPI, 387);
FW_ASSERT_OFFSET(dil_crawler_entry, DisplayNameCorvane, 452);
FW_ASSERT_OFFSET(dil_crawler_entry, DeviceTypeCustom, 517);
FW_ASSERT_OFFSET(dil_crawler_entry, DeviceTypeCorvane, 582);
FW_ASSERT_OFFSET(dil_crawler_entry, DisplayModelCustom, 647);
FW_ASSERT_OFFSET(dil_crawler_entry, DeviceModel, 712);
static_assert(alignof(dil_crawler_entry) == 1);

FW_ASSERT_SIZE(dil_crawler_table, 4 + 777 * DIL_CRAWLER_ENTRY_MAX);
FW_ASSERT_OFFSET(dil_crawler_table, count, 0);
FW_ASSERT_OFFSET(dil_crawler_table, devices, 4);

namespace {

constexpr char device_folder[] = "/tmp/dal/d2d/";
constexpr const char *listing_path = "/tmp/dal_list.log";
// A fixed command line: no caller text reaches the shell; names come back through the file.
constexpr const char *listing_command = "ls /tmp/dal/d2d/ | grep DeviceIdList > /tmp/dal_list.log";

constexpr std::size_t path_chars = sizeof(dil_crawler_entry::file_path) - 1;
constexpr std::size_t name_chars = path_chars - (sizeof device_folder - 1);

class listing_file {
public:
    listing_file() : file_(std::fopen(listing_path, "re")) {}
    ~listing_file() {
        if (file_) std::fclose(file_);
    }
    listing_file(const listing_file &) = delete;
    listing_file &operator=(const listing_file &) = delete;

    explicit operator bool() const { return file_ != nullptr; }

    // The next name that can stand in the folder and fits a record's path; false at the end.
    // Longer lines are skipped whole, so no piece of one is taken for another file's name.
    bool next_name(char (&name)[name_chars + 2]) {
        while (std::fgets(name, sizeof name, file_)) {
            std::size_t length = std::strlen(name);
            bool whole_line = length > 0 && name[length - 1] == '\n';
            if (whole_line)
                name[--length] = '\0';
            else if (!std::feof(file_)) {
                skip_rest_of_line();
                continue;
            }
            if (length > 0 && length <= name_chars && !std::strchr(name, '/')) return true;
        }
        return false;
    }

private:
    void skip_rest_of_line() {
        int c;
        while ((c = std::getc(file_)) != EOF && c != '\n') {}
    }

    FILE *file_;
};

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
    fw::dil_crawler::json_document device = fw::dil_crawler::parse_json_file(
        entry.file_path, DIL_CRAWLER_FILE_MAX, fw::dil_crawler::symlinks::refuse);
    if (!device) return;
    for (const member_field &field : member_fields) {
        const char *text = fw::dil_crawler::string_member(device.root(), field.member);
        if (text) fw::copy_text_field(entry.*field.field, member_width - 1, text, member_width - 1);
    }
}

}  // namespace

extern "C" {

void shared_dil_table_json_file_crawler(dil_crawler_table *table) {
    if (!table) return;
    table->count = 0;
    // The listing's status tells nothing the listing file does not (grep exits 1 for an empty
    // folder): an empty or missing one means no files.
    [[maybe_unused]] int listing_status = std::system(listing_command);
    listing_file listing;
    if (!listing) return;
    char name[name_chars + 2];
    while (table->count < DIL_CRAWLER_ENTRY_MAX && listing.next_name(name)) {
        dil_crawler_entry &entry = table->devices[table->count++];
        set_path(entry, name);
        read_device_file(entry);
    }
}

}  // extern "C"
