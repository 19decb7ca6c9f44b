// SPDX-License-Identifier: MIT
#include "store.h"

#include "platform/support/escape.h"
#include "platform/support/files.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dil_store {
namespace {

// open_table writes these bytes at offset 0 of each table file it creates or resets.
constexpr char table_magic[8] = {'D', 'I', 'L', 'T', 'A', 'B', 'L', '1'};

// Name, offset and width all come from the member itself, so the lists below follow the struct
// when its layout changes. The width is the member's sizeof, so this suits character arrays only.
#define DIL_FIELD(type, member) \
    text_field { #member, offsetof(type, member), sizeof(type::member) }

// Only the members listed here can be set or shown by name, and this order is the order in which
// the tool prints them. Code elsewhere looks up some of these by literal name, so a renamed member
// needs those literals changed as well.
constexpr text_field record_field_list[] = {
    DIL_FIELD(DilDeviceRecord, dhcp_options),
    DIL_FIELD(DilDeviceRecord, dhcp_host_name),
    DIL_FIELD(DilDeviceRecord, dhcp_vendor),
    DIL_FIELD(DilDeviceRecord, host_name),
    DIL_FIELD(DilDeviceRecord, mac_vendor),
    DIL_FIELD(DilDeviceRecord, user_name),
    DIL_FIELD(DilDeviceRecord, fing_name),
    DIL_FIELD(DilDeviceRecord, crvn_name),
    DIL_FIELD(DilDeviceRecord, fing_brand),
    DIL_FIELD(DilDeviceRecord, fing_model),
    DIL_FIELD(DilDeviceRecord, fing_os),
    DIL_FIELD(DilDeviceRecord, fing_os_version),
    DIL_FIELD(DilDeviceRecord, user_type),
    DIL_FIELD(DilDeviceRecord, fing_type),
    DIL_FIELD(DilDeviceRecord, crvn_type),
    DIL_FIELD(DilDeviceRecord, user_model),
    DIL_FIELD(DilDeviceRecord, connected_interface),
    DIL_FIELD(DilDeviceRecord, mac_text),
    DIL_FIELD(DilDeviceRecord, ip_text),
    DIL_FIELD(DilDeviceRecord, link_state),
    DIL_FIELD(DilDeviceRecord, access_control),
};

constexpr text_field connection_field_list[] = {
    DIL_FIELD(ConnectedDevRecord, ssid),       DIL_FIELD(ConnectedDevRecord, mac),
    DIL_FIELD(ConnectedDevRecord, ap_mac),     DIL_FIELD(ConnectedDevRecord, link_speed),
    DIL_FIELD(ConnectedDevRecord, down_speed), DIL_FIELD(ConnectedDevRecord, up_speed),
    DIL_FIELD(ConnectedDevRecord, signal),
};

constexpr text_field signature_field_list[] = {
    DIL_FIELD(DevSignatureRecord, text_0),     DIL_FIELD(DevSignatureRecord, text_257),
    DIL_FIELD(DevSignatureRecord, text_322),   DIL_FIELD(DevSignatureRecord, text_387),
    DIL_FIELD(DevSignatureRecord, text_452),   DIL_FIELD(DevSignatureRecord, text_485),
    DIL_FIELD(DevSignatureRecord, mac),        DIL_FIELD(DevSignatureRecord, ip),
    DIL_FIELD(DevSignatureRecord, link_state),
};

#undef DIL_FIELD

using platform_support::fd_guard;

// Holds the table file mapped as shared memory for one view or edit, so that writes reach other
// processes directly. mmap reports failure with MAP_FAILED, which is not null; get turns it into a
// null pointer for callers to test.
class mapping {
public:
    mapping(int fd, int protection)
        : address_(mmap(nullptr, sizeof(table), protection, MAP_SHARED, fd, 0)) {}
    ~mapping() {
        if (address_ != MAP_FAILED) munmap(address_, sizeof(table));
    }
    // A copy would unmap the same address twice.
    mapping(const mapping &) = delete;
    mapping &operator=(const mapping &) = delete;
    table *get() const { return address_ == MAP_FAILED ? nullptr : static_cast<table *>(address_); }

private:
    void *address_;
};

void take_lock(int fd, int operation) {
    // flock can be interrupted by a signal while it waits for another process, and then has to be
    // called again.
    while (flock(fd, operation) != 0 && errno == EINTR) {}
}

// Opens the table file with the lock taken; a missing or short file becomes an empty table.
int open_table(int operation) {
    mkdir(table_dir, 0755);
    int fd = open(table_path, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return -1;
    // The lock is taken before the size is read, so that a file another process is still setting
    // up under its exclusive lock is not judged half made.
    take_lock(fd, operation);
    struct stat info {};
    if (fstat(fd, &info) == 0 && info.st_size == static_cast<off_t>(sizeof(table))) return fd;
    // Going from a shared to an exclusive lock is not atomic: flock may release the first before
    // it gets the second, and another process can create the table in between. The size is
    // therefore read again below, or that process's entries would be wiped.
    take_lock(fd, LOCK_EX);
    if (fstat(fd, &info) != 0 || info.st_size != static_cast<off_t>(sizeof(table))) {
        // Cutting to zero length first drops any old content, and growing the file then fills it
        // with zero bytes. A zero bitmap means no entry is in use, so only the magic has to be
        // written.
        if (ftruncate(fd, 0) != 0 || ftruncate(fd, sizeof(table)) != 0 ||
            pwrite(fd, table_magic, sizeof table_magic, 0) != sizeof table_magic) {
            close(fd);
            return -1;
        }
    }
    // Readers go back to a shared lock so that other readers are not held up while the callback
    // runs.
    if (operation == LOCK_SH) take_lock(fd, LOCK_SH);
    return fd;
}

using platform_support::escaped;

}  // namespace

bool in_use(const table &t, int index) {
    // Each word holds 32 entries: index 37 is bit 5 of word 1. The range test comes first, so an
    // out-of-range index reads nothing and counts as free.
    return index >= 0 && index < dil_table_entries &&
           (t.used[index / 32] & (std::uint32_t{1} << (index % 32)));
}

// There is no range check here, so the index must already be known to lie within the table.
void set_in_use(table &t, int index, bool used) {
    std::uint32_t bit = std::uint32_t{1} << (index % 32);
    if (used)
        t.used[index / 32] |= bit;
    else
        t.used[index / 32] &= ~bit;
}

// Both sides are parsed and compared as six bytes, so "a:b:c:d:e:f" finds a device stored as
// "0A:0B:0C:0D:0E:0F". Free slots are skipped, as is an entry whose mac_text does not parse. Call
// it inside view or edit, so that the table stays locked during the search.
int find(const table &t, std::string_view mac) {
    std::uint8_t wanted[6], held[6];
    if (!parse_mac(mac, wanted)) return -1;
    for (int index = 0; index < dil_table_entries; ++index) {
        if (!in_use(t, index)) continue;
        const DilDeviceRecord &record = t.entries[index].record;
        if (parse_mac(
                std::string_view(record.mac_text, strnlen(record.mac_text, sizeof record.mac_text)),
                held) &&
            std::memcmp(wanted, held, sizeof held) == 0)
            return index;
    }
    return -1;
}

// The result tells only whether look was run, not whether it found anything; callers carry that
// out in a captured variable. The table reference is valid only during the call, so copy whatever
// is needed later.
bool view(const std::function<void(const table &)> &look) {
    // Declared before the mapping and so destroyed after it: the table is unmapped while the
    // locked descriptor is still held.
    fd_guard fd(open_table(LOCK_SH));
    if (fd.get() < 0) return false;
    mapping mapped(fd.get(), PROT_READ);
    if (!mapped.get()) return false;
    look(*mapped.get());
    return true;
}

// The change is made in place, with no rollback, so check everything that can fail before the
// first write. Do not call view or edit from inside the callback: each opens the file anew, and
// its flock would wait for the lock this call holds.
bool edit(const std::function<void(table &)> &change) {
    fd_guard fd(open_table(LOCK_EX));
    if (fd.get() < 0) return false;
    mapping mapped(fd.get(), PROT_READ | PROT_WRITE);
    if (!mapped.get()) return false;
    change(*mapped.get());
    return true;
}

std::span<const text_field> record_fields() { return record_field_list; }
std::span<const text_field> connection_fields() { return connection_field_list; }
std::span<const text_field> signature_fields() { return signature_field_list; }

// The pointer refers to an element of the span, so it stays valid for the static lists above. An
// unknown name gives null.
const text_field *find_field(std::span<const text_field> fields, std::string_view name) {
    for (const text_field &field : fields)
        if (field.name == name) return &field;
    return nullptr;
}

// The result points into the record and need not be followed by a NUL, so print it with its length
// and do not use it after the record is gone.
std::string_view text(const void *record, const text_field &field) {
    const char *start = static_cast<const char *>(record) + field.offset;
    return {start, strnlen(start, field.width)};
}

// A value longer than the field is cut, and one that fills it leaves no terminating NUL, which is
// why readers go through text or strnlen. With a width of 8, "abc" becomes three characters and
// five zeros, so nothing of a longer earlier value remains.
void set_text(void *record, const text_field &field, std::string_view value) {
    char *start = static_cast<char *>(record) + field.offset;
    std::size_t length = value.size() < field.width ? value.size() : field.width;
    std::memcpy(start, value.data(), length);
    std::memset(start + length, 0, field.width - length);
}

bool parse_mac(std::string_view text, std::uint8_t *mac) {
    // sscanf needs a terminated string, which a string_view does not promise.
    std::string copy(text);
    unsigned int groups[6];
    int consumed = 0;
    // %n stores how many characters were read and is not counted in the result of 6. Comparing it
    // with the size refuses trailing text: "AA:BB:CC:DD:EE:FF" uses 17 of 17, while one more
    // character makes it 17 of 18. A group may have a single digit. The output bytes are written
    // only on success.
    if (std::sscanf(copy.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x%n", &groups[0], &groups[1], &groups[2],
                    &groups[3], &groups[4], &groups[5], &consumed) != 6 ||
        static_cast<std::size_t>(consumed) != copy.size())
        return false;
    for (int i = 0; i < 6; ++i) mac[i] = static_cast<std::uint8_t>(groups[i]);
    return true;
}

std::string mac_text(const std::uint8_t *mac) {
    // Six pairs and five colons make 17 characters, plus the NUL.
    char text[18];
    std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2],
                  mac[3], mac[4], mac[5]);
    return text;
}

DilDeviceRecord make_record(
    std::initializer_list<std::pair<std::string_view, std::string_view>> fields) {
    DilDeviceRecord record{};
    for (const auto &[name, value] : fields) {
        const text_field *field = find_field(record_fields(), name);
        if (!field) {
            std::fprintf(stderr, "dil_store: no record field \"%.*s\"\n",
                         static_cast<int>(name.size()), name.data());
            // The names are meant to be written in the calling code, so an unknown one is a
            // programming error and ends the process instead of giving an incomplete record.
            std::abort();
        }
        set_text(&record, *field, value);
    }
    return record;
}

// Pass -1 for the first free slot, or a fixed index that must be free. The result is the slot
// used, or -1 for a malformed MAC, an index out of range, a device already held, a taken slot, a
// full table or a table that cannot be opened.
int add_device(const DilDeviceRecord &record, int index) {
    std::uint8_t mac[6];
    std::string_view mac_value(record.mac_text, strnlen(record.mac_text, sizeof record.mac_text));
    if (!parse_mac(mac_value, mac) || index < -1 || index >= dil_table_entries) return -1;
    int added = -1;
    bool reached = edit([&](table &t) {
        // The duplicate check, the choice of slot and the write share one edit, so no other
        // process can add the same MAC or take the slot in between.
        if (find(t, mac_value) >= 0) return;
        int slot = index;
        if (slot < 0)
            for (int free_slot = 0; free_slot < dil_table_entries && slot < 0; ++free_slot)
                if (!in_use(t, free_slot)) slot = free_slot;
        if (slot < 0 || in_use(t, slot)) return;
        // The reset gives the new device an empty connection and signature; only the record comes
        // from the caller.
        t.entries[slot] = entry{};
        t.entries[slot].record = record;
        set_in_use(t, slot, true);
        added = slot;
    });
    return reached ? added : -1;
}

// False means that nothing was removed, either because no entry matches or because the table could
// not be opened. Other devices keep their indexes, and the freed slot is open to the next device
// added.
bool remove_device(std::string_view mac) {
    bool removed = false;
    edit([&](table &t) {
        int index = find(t, mac);
        if (index < 0) return;
        set_in_use(t, index, false);
        t.entries[index] = entry{};
        removed = true;
    });
    return removed;
}

bool clear() {
    // The call log is emptied along with the table. A log that does not exist is no error, so the
    // result depends on the table alone.
    unlink(calls_path);
    return edit([](table &t) {
        std::memset(t.used, 0, sizeof t.used);
        std::memset(t.entries, 0, sizeof t.entries);
    });
}

std::optional<entry> device(std::string_view mac) {
    std::optional<entry> found;
    view([&](const table &t) {
        int index = find(t, mac);
        // The entry is copied out while the lock is held, so the caller can keep it after other
        // processes change the table.
        if (index >= 0) found = t.entries[index];
    });
    return found;
}

// Fields are joined with tabs, one call to a line. The separator is added only once the line has
// some text, so the first field must not be empty; the layer's calls pass their function name
// there.
void log_call(std::initializer_list<std::string_view> fields) {
    std::string line;
    for (std::string_view field : fields) {
        if (!line.empty()) line += '\t';
        line += escaped(field);
    }
    line += '\n';
    mkdir(table_dir, 0755);
    // One write of a whole line to a file opened for appending: lines of several processes never
    // interleave.
    fd_guard fd(open(calls_path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
    // A log that cannot be opened or written does not affect the call being logged, so the result
    // is dropped on purpose.
    if (fd.get() >= 0) [[maybe_unused]]
        ssize_t written = write(fd.get(), line.data(), line.size());
}

std::vector<std::string> calls() {
    std::vector<std::string> lines;
    std::FILE *file = std::fopen(calls_path, "r");
    if (!file) return lines;
    std::string line;
    // c is an int so that EOF stays distinct from the byte 0xFF. A line is added when its newline
    // is read, so text after the last newline is not returned.
    for (int c; (c = std::fgetc(file)) != EOF;) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += static_cast<char>(c);
        }
    }
    std::fclose(file);
    return lines;
}

}  // namespace dil_store
