// The shared segments and the three ways the table operations reach them.
//
// Each table lives in a System V segment guarded by a semaphore set under the same key. Table
// operations never call shmget/semop themselves: they use the whole-table read and write, or the
// in-place update, below. All three attach before taking the lock and detach before releasing it,
// and hold only one lock at a time.
#pragma once

#include <cstddef>
#include <cstring>

#include "common/console.h"

namespace fw::shm {

struct segment {
    int key;
    int size;
    const char *name;  // used only in console lines
};

inline constexpr segment device_detect{0x11223344, 143368, "WYNSHM_DEVICE_DETECT"};
inline constexpr segment user_defined_known_device{0x11223345, 32772,
                                                   "WYNSHM_USER_DEFINED_KNOWN_DEVICE"};
inline constexpr segment auto_detected_known_device{0x11223346, 32772,
                                                    "WYNSHM_AUTO_DETECTED_KNOWN_DEVICE"};
inline constexpr segment known_satellite{0x11223347, 104, "WYNSHM_KNOWN_SATELLITE"};
inline constexpr segment historical_device_info{0x11223348, 10248, "WYNSHM_HISTORICAL_DEVICE_INFO"};

// In the order the detection start-up creates them.
inline constexpr segment startup_order[] = {device_detect, user_defined_known_device,
                                            auto_detected_known_device, historical_device_info,
                                            known_satellite};

// The call site that reports a failed attach: the exported function's name and a line number.
struct call_site {
    const char *function;
    int line;
};
#define FW_CALL_SITE (::fw::shm::call_site{__func__, __LINE__})

void report_attach_failure(const segment &seg, call_site site);

// An attachment of a segment, detached when it goes out of scope (or at reset()).
class attachment {
public:
    explicit attachment(const segment &seg);
    ~attachment() { reset(); }
    attachment(const attachment &) = delete;
    attachment &operator=(const attachment &) = delete;

    explicit operator bool() const { return address_ != nullptr; }
    void *get() const { return address_; }
    void reset();

private:
    void *address_;
};

// The segment's lock, taken at construction (an interrupted take is retried) and released at
// destruction only when the take succeeded.
class held_lock {
public:
    explicit held_lock(int key);
    ~held_lock();
    held_lock(const held_lock &) = delete;
    held_lock &operator=(const held_lock &) = delete;

    bool held() const { return held_; }

private:
    int set_;  // the key's semaphore set, -1 when it could not be had
    bool held_;
};

// Copies the whole segment into `image` (seg.size bytes). 0, or -1 after the attach-failure line.
int whole_table_read(const segment &seg, void *image, call_site site);
// Copies `image` (seg.size bytes) over the whole segment. 0, or -1 after the attach-failure line.
int whole_table_write(const segment &seg, const void *image, call_site site);

// Runs `work(void *segment)` with the segment attached and its lock held: attach, take the lock,
// work, detach, release. 0, or -1 after the attach-failure line (work not run). A lock that cannot
// be taken also gives -1, without touching the segment.
template <typename Work>
int with_locked_segment(const segment &seg, call_site site, Work &&work) {
    attachment attached(seg);
    if (!attached) {
        report_attach_failure(seg, site);
        return -1;
    }
    held_lock lock(seg.key);
    if (!lock.held()) return -1;
    work(attached.get());
    attached.reset();  // detach before the lock goes
    return 0;
}

// Runs `edit(Table &)` on the segment itself, under its lock (see with_locked_segment).
template <typename Table, typename Edit>
int in_place_update(const segment &seg, call_site site, Edit &&edit) {
    return with_locked_segment(seg, site,
                               [&](void *shared) { edit(*static_cast<Table *>(shared)); });
}

}  // namespace fw::shm
