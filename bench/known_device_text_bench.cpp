// SPDX-License-Identifier: MIT
// The known-device text of a full table (256 records, about 18 KB) written to and read from NVRAM,
// each against a plain hand-written encoder or decoder of the same text.
//
// NVRAM here is in memory: this program defines the NVRAM library's four calls itself. The
// executable comes first in the dynamic linker's search order, so the library's calls bind to these
// and not to the stand-in's libnvram (which rewrites files under /tmp and /var on every set and
// commit and would be most of what is measured). The library reads and writes nothing else through
// NVRAM on these two paths, and no other process here needs the values; setup checks that the
// library's calls do land here. Both the library and the floors go through the same store.
//
// Encoder floor: the count, then one snprintf per record straight into the text, then set and
// commit; its text is checked to be the library's. Decoder floor: get, a copy of the text, one
// pass that splits it in place, numbers and MAC groups converted by hand, fields copied bounded
// into a zeroed table; its table is checked to be the library's. The floors know that every
// record is valid and whole and fits, and that no text holds "@" or ";": they do none of the work
// that the limit, the separators and malformed text cost.
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <unistd.h>

#include "bench.h"
#include "fwshared.h"
#include "tables.h"

namespace {

std::map<std::string, std::string, std::less<>> nvram_values;
std::string nvram_last_get;
int nvram_commits = 0;

}  // namespace

extern "C" {

__attribute__((visibility("default"))) char *tolmNvramConfig_get(const char *key) {
    auto found = nvram_values.find(key ? key : "");
    nvram_last_get = found == nvram_values.end() ? std::string() : found->second;
    return nvram_last_get.data();
}

__attribute__((visibility("default"))) int tolmNvramConfig_set(const char *key, const char *value) {
    if (!key) return -1;
    nvram_values[key] = value ? value : "";
    return 0;
}

__attribute__((visibility("default"))) int tolmNvramConfig_match(const char *key,
                                                                 const char *value) {
    auto found = nvram_values.find(key ? key : "");
    return found != nvram_values.end() && value && found->second == value;
}

__attribute__((visibility("default"))) int tolmNvramConfig_save(void) {
    ++nvram_commits;
    return 0;
}

}  // extern "C"

namespace {

constexpr const char *key = "Knowned_attach_devices";
constexpr std::size_t text_size = 32768;

char *floor_buffer() {
    static char *buffer = static_cast<char *>(std::malloc(text_size));
    return buffer;
}

void floor_encode(const br_known_device_table &table) {
    char *text = floor_buffer();
    int length = std::snprintf(text, text_size, "%d", table.count);
    for (int i = 0; i < table.count; ++i) {
        const br_known_device_info &r = table.records[i];
        length += std::snprintf(text + length, text_size - static_cast<std::size_t>(length),
                                "@%d;%s;%02X:%02X:%02X:%02X:%02X:%02X;%s;%s;%d;%d;%d", r.entry_no,
                                r.name, r.mac[0], r.mac[1], r.mac[2], r.mac[3], r.mac[4], r.mac[5],
                                r.type, r.model, r.valid, r.iqos_dev_type_id, r.iqos_priority);
    }
    tolmNvramConfig_set(key, text);
    tolmNvramConfig_save();
}

// The next field of a record, terminated in place.
char *next_field(char *&cursor, char separator) {
    char *field = cursor;
    while (*cursor && *cursor != separator) ++cursor;
    if (*cursor) *cursor++ = '\0';
    return field;
}

int decimal(const char *text) {
    bool negative = *text == '-';
    if (negative) ++text;
    int value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) value = value * 10 + (*text - '0');
    return negative ? -value : value;
}

int hex_digit(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

void copy_field(char *field, std::size_t width, const char *text) {
    std::size_t length = strnlen(text, width);
    std::memcpy(field, text, length);
}

void floor_decode(br_known_device_table &table) {
    std::memset(&table, 0, sizeof table);
    char *text = floor_buffer();
    const char *stored = tolmNvramConfig_get(key);
    std::size_t length = strnlen(stored, text_size - 1);
    std::memcpy(text, stored, length);
    text[length] = '\0';
    char *cursor = text;
    next_field(cursor, '@');  // the count
    while (*cursor && table.count < BR_KNOWN_DEVICE_INFO_MAX) {
        char *record_text = next_field(cursor, '@');
        br_known_device_info &r = table.records[table.count++];
        r.entry_no = decimal(next_field(record_text, ';'));
        copy_field(r.name, 32, next_field(record_text, ';'));
        const char *mac = next_field(record_text, ';');
        for (int k = 0; k < 6; ++k, mac += 3)
            r.mac[k] = static_cast<unsigned char>(hex_digit(mac[0]) * 16 + hex_digit(mac[1]));
        copy_field(r.type, 31, next_field(record_text, ';'));
        copy_field(r.model, 31, next_field(record_text, ';'));
        r.valid = decimal(next_field(record_text, ';'));
        r.iqos_dev_type_id = decimal(next_field(record_text, ';'));
        r.iqos_priority = decimal(next_field(record_text, ';'));
    }
}

void BM_KnownDeviceTextEncode(benchmark::State &state) {
    auto table = fwbench::full_known_device_table();
    shared_br_device_detect_write_known_device_info_to_nvram(table.get());
    std::string written = nvram_values[key];
    floor_encode(*table);
    if (!fwbench::require(state, !written.empty() && written == nvram_values[key],
                          "the floor's text is not the library's"))
        return;
    fwbench::against_floor(
        state, [&] { shared_br_device_detect_write_known_device_info_to_nvram(table.get()); },
        [&] { floor_encode(*table); });
    state.counters["bytes"] = static_cast<double>(written.size());
}

void BM_KnownDeviceTextDecode(benchmark::State &state) {
    auto stored = fwbench::full_known_device_table();
    shared_br_device_detect_write_known_device_info_to_nvram(stored.get());
    auto table = fw::zeroed_heap<br_known_device_table>();
    auto floor_table = fw::zeroed_heap<br_known_device_table>();
    shared_br_device_detect_read_known_device_info_from_nvram(table.get());
    floor_decode(*floor_table);
    if (!fwbench::require(state,
                          table->count == BR_KNOWN_DEVICE_INFO_MAX &&
                              std::memcmp(table.get(), floor_table.get(), sizeof *table) == 0 &&
                              std::memcmp(table.get(), stored.get(), sizeof *table) == 0,
                          "the floor's table is not the library's"))
        return;
    fwbench::against_floor(
        state, [&] { shared_br_device_detect_read_known_device_info_from_nvram(table.get()); },
        [&] { floor_decode(*floor_table); });
}

BENCHMARK(BM_KnownDeviceTextEncode)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(0.5);
BENCHMARK(BM_KnownDeviceTextDecode)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(0.5);

// The library's NVRAM calls land in this program's store, and the stand-in's files stay untouched.
bool nvram_is_in_memory() {
    auto table = fwbench::full_known_device_table();
    int commits = nvram_commits;
    shared_br_device_detect_write_known_device_info_to_nvram(table.get());
    return nvram_commits == commits + 1 && nvram_values.count(key) == 1 &&
           access("/tmp/nvram/working", F_OK) != 0;
}

}  // namespace

int main(int argc, char **argv) { return fwbench::run(argc, argv, nvram_is_in_memory); }
