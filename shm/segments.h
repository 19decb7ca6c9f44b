// SPDX-License-Identifier: MIT
// The shared segments and the three ways the table operations reach them.
//
// Each table lives in a System V segment guarded by a semaphore set under the same key. Table
// operations never call shmget/semop themselves: they use the whole-table read and write, or the
// in-place update, below. All three attach before taking the lock and detach before releasing it,
// and hold only one lock at a time.
//
// A segment is declared with the table it holds, and its size is that table's: a table operation
// that pairs a segment with another table's image does not compile.
#pragma once

#include <climits>
#include <concepts>
#include <cstring>
#include <type_traits>

#include "common/console.h"
#include "common/table.h"
#include "fwshared.h"

namespace fw::shm {

// A segment whatever table it holds: what start-up, an attachment and a console line need.
struct untyped_segment {
    int key;
    int size;
    const char *name;  // used only in console lines
};

// The segment of one table type.
template <typename Table>
struct segment : untyped_segment {
    static_assert(std::is_trivially_copyable_v<Table>, "a table is copied byte for byte");
    static_assert(sizeof(Table) <= INT_MAX);
    constexpr segment(int segment_key, const char *console_name)
        : untyped_segment{segment_key, static_cast<int>(sizeof(Table)), console_name} {}
};

inline constexpr segment<br_device_info_table> attached_devices{0x11223344, "WYNSHM_DEVICE_DETECT"};
inline constexpr segment<br_known_device_table> user_defined_known_devices{
    0x11223345, "WYNSHM_USER_DEFINED_KNOWN_DEVICE"};
inline constexpr segment<br_known_device_table> auto_detected_known_devices{
    0x11223346, "WYNSHM_AUTO_DETECTED_KNOWN_DEVICE"};
inline constexpr segment<br_known_satellite_table> known_satellites{0x11223347,
                                                                    "WYNSHM_KNOWN_SATELLITE"};
inline constexpr segment<br_historical_device_table> historical_devices{
    0x11223348, "WYNSHM_HISTORICAL_DEVICE_INFO"};

// In the order the detection start-up creates them.
inline constexpr untyped_segment startup_order[] = {attached_devices, user_defined_known_devices,
                                                    auto_detected_known_devices, historical_devices,
                                                    known_satellites};

// The call site of a console line (common/console.h).
using ::fw::call_site;

void report_attach_failure(const untyped_segment &seg, call_site site);

// An attachment of a segment, detached when it goes out of scope (or at reset()). A segment that
// is smaller than asked for, or was made by or belongs to another user, is not attached.
class attachment {
public:
    explicit attachment(const untyped_segment &seg);
    ~attachment() { reset(); }
    attachment(const attachment &) = delete;
    attachment &operator=(const attachment &) = delete;

    explicit operator bool() const { return address_ != nullptr; }
    void *get() const { return address_; }
    void reset();

private:
    void *address_;
};

// The segment's lock, taken at construction and released at destruction only when the take
// succeeded. The take waits at most the lock bound (FWSHARED_LOCK_TIMEOUT_MS); one interrupted by
// a signal goes on until the same deadline. A lock set made by another user is not taken.
class held_lock {
public:
    explicit held_lock(int key);
    ~held_lock();
    held_lock(const held_lock &) = delete;
    held_lock &operator=(const held_lock &) = delete;

    [[nodiscard]] bool held() const { return held_; }

private:
    int key_;
    int set_;  // the key's semaphore set, -1 when it could not be had
    bool held_;
};

// Runs `edit(Table &)` on the segment itself with the segment attached and its lock held: attach,
// take the lock, edit, detach, release. The edit reads every field it decides on with read_once
// (or live_records): the table is live. 0, or -1 after the attach-failure line (edit not run). A
// lock that cannot be taken also gives -1, without touching the segment.
template <typename Table, typename Edit>
requires std::invocable<Edit &, Table &>
int in_place_update(const segment<Table> &seg, call_site site, Edit &&edit) {
    attachment attached(seg);
    if (!attached) {
        report_attach_failure(seg, site);
        return -1;
    }
    held_lock lock(seg.key);
    if (!lock.held()) return -1;
    edit(*static_cast<Table *>(attached.get()));
    attached.reset();  // detach before the lock goes
    return 0;
}

// A field of a live segment, read exactly once. Any user the segment's mode lets in can write it
// at any moment without the lock, so an in-place edit reads each field it decides on through this
// (a volatile load: the compiler may neither load it again later nor merge it with another read),
// clamps the local and uses only the local. Whole-table reads need none of it: they decide on
// their own copy.
template <typename Field>
requires std::is_scalar_v<Field>
Field read_once(const Field &field) {
    return *static_cast<const volatile Field *>(&field);
}

// A live table's record count, read once and clamped to 0..capacity.
inline std::size_t live_records(const std::int32_t &count, std::size_t capacity) {
    return fw::valid_records(read_once(count), capacity);
}

// Copies the whole segment into `image`. 0, or -1 after the attach-failure line. A null image is
// refused before anything is attached or locked.
template <typename Table>
int whole_table_read(const segment<Table> &seg, std::type_identity_t<Table> *image,
                     call_site site) {
    if (!image) return -1;
    return in_place_update(seg, site, [&](const Table &shared) {
        std::memcpy(image, &shared, sizeof(Table));  // every byte, padding and reserved fields too
    });
}

// Copies `image` over the whole segment. 0, or -1 after the attach-failure line.
template <typename Table>
int whole_table_write(const segment<Table> &seg, const std::type_identity_t<Table> *image,
                      call_site site) {
    if (!image) return -1;
    return in_place_update(seg, site,
                           [&](Table &shared) { std::memcpy(&shared, image, sizeof(Table)); });
}

}  // namespace fw::shm
