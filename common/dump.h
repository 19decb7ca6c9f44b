// The frame that every table dump shares.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/console.h"
#include "common/table.h"

namespace fw {

// Opens the dump (the caller's path, or the console), writes the separator, "<label>: <count>",
// one line per valid record through print_record(dump_file &, const Record &), the separator.
// A file that cannot be opened gets nothing. Always 0, the result of every dump.
template <typename Record, std::size_t Capacity, typename PrintRecord>
int dump_records(const char *path, const char *count_label, std::int32_t count,
                 const Record (&records)[Capacity], PrintRecord &&print_record) {
    dump_file out(path);
    if (!out) return 0;
    out.separator();
    out.print("%s: %d\n", count_label, count);
    std::size_t valid = valid_records(count, Capacity);
    for (std::size_t i = 0; i < valid; ++i) print_record(out, records[i]);
    out.separator();
    return 0;
}

}  // namespace fw
