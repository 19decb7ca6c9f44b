// SPDX-License-Identifier: MIT
// The known-device text of "Knowned_attach_devices": whatever NVRAM holds, the reader builds a
// table that keeps the table's rules, and the writer's text of that table reads back as the same
// records, led by the number of records it holds.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "fwshared.h"
#include "support/fuzz_support.h"

namespace {

// Sends the input through the NVRAM store as a read, write, read sequence and compares the two
// tables. The first read may drop or tidy whatever it likes in arbitrary text, but what it
// accepted must then survive the writer unchanged. The helpers build each table over a junk-filled
// buffer and check its rules before the tables are compared. The order matters because both reads
// take the same key, and the write in between replaces its value.
constexpr const char *key = "Knowned_attach_devices";

// The image comes from malloc, so it must go back through free; the default deleter of unique_ptr
// would use delete.
struct table_deleter {
    void operator()(br_known_device_table *table) const { std::free(table); }
};
using table_image = std::unique_ptr<br_known_device_table, table_deleter>;

table_image read_back() {
    table_image table(
        static_cast<br_known_device_table *>(std::malloc(sizeof(br_known_device_table))));
    std::memset(table.get(), 0xA5, sizeof *table);  // the reader must replace every byte
    fwfuzz::check(shared_br_device_detect_read_known_device_info_from_nvram(table.get()) == 0,
                  "read failed");
    return table;
}

void check_table(const br_known_device_table &table) {
    // Checked first, because the loop and the size of the unused tail below both rely on a count
    // in this range.
    fwfuzz::check(table.count >= 0 && table.count <= BR_KNOWN_DEVICE_INFO_MAX,
                  "count out of range");
    for (int i = 0; i < table.count; ++i) {
        const br_known_device_info &record = table.records[i];
        fwfuzz::check(record.valid != 0, "record kept with valid 0");
        fwfuzz::check(fwfuzz::terminated_within(record.name, 32), "name not terminated");
        fwfuzz::check(fwfuzz::terminated_within(record.type, 31), "type not terminated");
        fwfuzz::check(fwfuzz::terminated_within(record.model, 31), "model not terminated");
    }
    static const br_known_device_table zeros = {};
    // With a full table this is 0 and the comparison below looks at nothing; with an empty one it
    // covers the whole record array.
    std::size_t unused = sizeof(br_known_device_info) * (BR_KNOWN_DEVICE_INFO_MAX - table.count);
    fwfuzz::check(std::memcmp(&table.records[table.count], zeros.records, unused) == 0,
                  "bytes after the records not zeroed");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    fwfuzz::begin_run();
    fwfuzz::nvram_clear();
    fwfuzz::nvram_set(key, fwfuzz::fields(data, size, 1)[0]);
    table_image first = read_back();
    check_table(*first);

    fwfuzz::check(shared_br_device_detect_write_known_device_info_to_nvram(first.get()) == 0,
                  "write failed");
    std::string written = fwfuzz::nvram_value(key);
    fwfuzz::check(written.size() <= 32767, "written text over 32767 characters");
    table_image second = read_back();
    check_table(*second);
    fwfuzz::check(second->count <= first->count, "more records read back than written");
    fwfuzz::check(std::atoi(written.c_str()) == second->count,
                  "leading count is not the record count");
    // Whole records are compared, including bytes behind each terminator. The count check above
    // keeps the length within the records of the first table.
    fwfuzz::check(std::memcmp(first->records, second->records,
                              sizeof(br_known_device_info) * second->count) == 0,
                  "a record changed on its way through the text");
    // Leaving records out is accepted only within 192 characters of the limit: a shortened text of
    // 32575 characters fails (32575 + 192 = 32767), one of 32576 passes.
    if (second->count < first->count)  // only the limit may leave records out
        fwfuzz::check(written.size() + 192 > 32767, "records left out below the limit");
    return 0;
}
