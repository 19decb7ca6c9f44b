// SPDX-License-Identifier: MIT
// What the closed-store stand-ins share: their files, the call journal, MAC text, and escaping
// texts into tab-separated lines.
//
// Persistent stores live under "/var/lib/dil_stores" (flash, like the firmware's); the call
// journal and the SOAP service's device list under "/tmp/dil_stores" (RAM). Every file is
// replaced whole (temporary file, fsync, rename) under flock of "/tmp/dil_stores/lock", so a
// reader always sees one whole state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/support/escape.h"

namespace dil_stores {

inline constexpr const char *runtime_dir = "/tmp/dil_stores";
inline constexpr const char *persistent_dir = "/var/lib/dil_stores";
inline constexpr const char *journal_path = "/tmp/dil_stores/calls";
inline constexpr const char *access_control_path = "/var/lib/dil_stores/access_control";
inline constexpr const char *iqos_list_path = "/var/lib/dil_stores/iqos_list";
inline constexpr const char *attached_devices_path = "/var/lib/dil_stores/attached_devices";
inline constexpr const char *soap_device_list_path = "/tmp/dil_stores/soap_device_list";

// Appends one line to the journal: the fields joined by tabs, each escaped.
void journal(std::initializer_list<std::string_view> fields);
// The journal's lines, without their line feeds.
std::vector<std::string> journal_lines();

// "\\", "\t", "\n" and other control bytes as "\xNN"; and back.
using platform_support::escaped;
using platform_support::unescaped;
// A line's tab-separated fields, unescaped.
std::vector<std::string> fields_of(std::string_view line);

// A text of a fixed field, bounded by its width ("(null)" for a null pointer).
std::string_view bounded(const char *text, std::size_t width);

// "AA:BB:CC:DD:EE:FF" from six bytes; six bytes from MAC text of either case.
std::string mac_text(const std::uint8_t *mac);
bool parse_mac(std::string_view text, std::uint8_t *mac);

// The whole file, or false when it cannot be read (content then empty).
bool read_file(const char *path, std::string &content);
// The stores' lock (flock, exclusive), held for the object's life.
class store_lock {
public:
    store_lock();
    ~store_lock();
    store_lock(const store_lock &) = delete;
    store_lock &operator=(const store_lock &) = delete;

private:
    int fd_;
};

// Replaces the file by content (temporary file, fsync, rename; directories made). The caller
// holds the stores' lock.
bool replace_file_locked(const char *path, std::string_view content);
// The same, taking the lock.
bool replace_file(const char *path, std::string_view content);

// Runs change(std::string &) on the content of path under the stores' lock and writes the result
// back.
template <typename Change>
bool change_file(const char *path, Change &&change) {
    store_lock lock;
    std::string content;
    read_file(path, content);
    change(content);
    return replace_file_locked(path, content);
}

}  // namespace dil_stores
