// SPDX-License-Identifier: MIT
#include "fuzz_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace fwfuzz {

namespace {

// Gives the fuzz targets an in-memory NVRAM, a controllable system(), input splitting, file
// helpers and failure reporting. The C functions at the end take the library's calls and work on
// the same state that the fwfuzz functions set up and read back. That state lasts for the whole
// process, so a target calls begin_run for each input and clears or sets the store, listing and
// command answer it depends on.
std::map<std::string, std::string> &store() {
    static std::map<std::string, std::string> values;
    return values;
}

char *handed_out = nullptr;  // the last get's copy, valid until the next store call
int commits = 0;

// Each C store call comes through here, so a pointer kept from an earlier get is dead after the
// next call. Resetting it to null makes a repeated release harmless.
void forget_handed_out() {
    std::free(handed_out);
    handed_out = nullptr;
}

std::string listing_text;
int listings = 0;
command_answer answer_commands = nullptr;

// system() compares the whole command text, so this must stay identical to what the library runs.
constexpr const char *crawler_listing_command =
    "ls /tmp/dal/d2d/ | grep DeviceIdList > /tmp/dal_list.log";
constexpr const char *crawler_listing_path = "/tmp/dal_list.log";

}  // namespace

// Forgets the commands of the previous input, but leaves the NVRAM store, the listing and the
// command answer alone. The logs are emptied on runs 4096, 8192 and so on.
void begin_run() {
    commands_run().clear();
    static unsigned runs = 0;
    if (++runs % 4096 != 0) return;
    // Housekeeping only: a log that cannot be emptied just grows.
    [[maybe_unused]] int emptied = truncate("/run/fwsandbox/console.log", 0);
    unlink("/tmp/dil_stores/calls");
    unlink("/tmp/dil/calls");
}

void nvram_clear() {
    forget_handed_out();
    store().clear();
    commits = 0;
}

void nvram_set(const std::string &key, std::string_view value) {
    store()[key] = std::string(value);
}

// An unset key and an empty value look the same to the caller. Looking up with find avoids
// creating the key.
std::string nvram_value(const std::string &key) {
    auto found = store().find(key);
    return found == store().end() ? std::string() : found->second;
}

int nvram_commits() { return commits; }

void set_crawler_listing(std::string_view listing) {
    listing_text = std::string(listing);
    listings = 0;
}

int crawler_listings() { return listings; }

void set_command_answer(command_answer answer) { answer_commands = answer; }

std::vector<std::string> &commands_run() {
    static std::vector<std::string> commands;
    return commands;
}

// Takes the word after the last "> ", so "ls /a | grep b > /tmp/x.log" gives "/tmp/x.log"; a
// command without a redirection gives an empty path.
std::string output_path(const std::string &command) {
    std::size_t arrow = command.rfind("> ");
    if (arrow == std::string::npos) return "";
    std::string path = command.substr(arrow + 2);
    return path.substr(0, path.find(' '));
}

// The result has exactly count entries, so callers can index without checking; missing ones are
// empty. With count 2, the bytes a, NUL, b, NUL, c give "a" and "bc".
std::vector<std::string> fields(const std::uint8_t *data, std::size_t size, std::size_t count) {
    std::vector<std::string> out(count);
    const char *next = reinterpret_cast<const char *>(data), *end = next + size;
    for (std::size_t field = 0; field < count && next < end; ++field) {
        const char *cut = field + 1 < count
                              ? static_cast<const char *>(std::memchr(next, '\0', end - next))
                              : nullptr;
        const char *stop = cut ? cut : end;
        out[field].assign(next, stop);
        if (!cut)  // only the last field can hold NULs: dropped
            out[field].erase(std::remove(out[field].begin(), out[field].end(), '\0'),
                             out[field].end());
        next = cut ? cut + 1 : end;
    }
    return out;
}

// Creates each parent in turn: "/tmp/fuzz" makes "/tmp", then "/tmp/fuzz". Results are ignored
// because existing folders are the normal case.
void make_dirs(const std::string &path) {
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1))
        mkdir(path.substr(0, slash).c_str(), 0755);
    mkdir(path.c_str(), 0755);
}

void write_file(const std::string &path, std::string_view content) {
    FILE *file = std::fopen(path.c_str(), "wb");
    if (!file) fail("cannot write", path.c_str());
    // Empty content skips the write, since an empty view may hold a null pointer; opening has
    // already truncated the file.
    if (!content.empty() && std::fwrite(content.data(), 1, content.size(), file) != content.size())
        fail("short write", path.c_str());
    std::fclose(file);
}

// Aborting is what makes the fuzzer record the input as a crash. The message goes to standard
// error because several targets redirect standard output.
void fail(const char *what, const char *detail) {
    std::fprintf(stderr, "fuzz check failed: %s %s\n", what, detail);
    std::abort();
}

// The limit is the longest text allowed, so limit + 1 bytes are searched: 31 covers a 32-byte
// field.
bool terminated_within(const char *field, std::size_t limit) {
    return std::memchr(field, '\0', limit + 1) != nullptr;
}

}  // namespace fwfuzz

// The library's NVRAM calls, answered from memory.
extern "C" {

// Returns a fresh heap copy, empty for a null or unset key. The copy stays owned here, so the
// caller must not free it.
char *tolmNvramConfig_get(const char *key) {
    fwfuzz::forget_handed_out();
    std::string value = key ? fwfuzz::nvram_value(key) : std::string();
    fwfuzz::handed_out = static_cast<char *>(std::malloc(value.size() + 1));
    std::memcpy(fwfuzz::handed_out, value.c_str(), value.size() + 1);
    return fwfuzz::handed_out;
}

int tolmNvramConfig_set(const char *key, const char *value) {
    fwfuzz::forget_handed_out();
    if (!key) return -1;
    fwfuzz::nvram_set(key, value ? value : "");
    return 0;
}

int tolmNvramConfig_match(const char *key, const char *value) {
    fwfuzz::forget_handed_out();
    return key && value && fwfuzz::nvram_value(key) == value ? 1 : 0;
}

int tolmNvramConfig_save(void) {
    fwfuzz::forget_handed_out();
    ++fwfuzz::commits;
    return 0;
}

// Takes the place of the C library's function and records each command before deciding who
// answers. An installed answer takes precedence over everything, including the crawler listing,
// which then is neither written nor counted.
int system(const char *command) {
    if (command) fwfuzz::commands_run().push_back(command);
    if (command && fwfuzz::answer_commands) return fwfuzz::answer_commands(command);
    if (command && std::strcmp(command, fwfuzz::crawler_listing_command) == 0) {
        ++fwfuzz::listings;
        fwfuzz::write_file(fwfuzz::crawler_listing_path, fwfuzz::listing_text);
        return 0;
    }
    using system_call = int (*)(const char *);
    // RTLD_NEXT finds the next definition after this one; calling system by name here would
    // recurse.
    auto real_system = reinterpret_cast<system_call>(dlsym(RTLD_NEXT, "system"));
    return real_system ? real_system(command) : -1;
}

}  // extern "C"
