// SPDX-License-Identifier: MIT
#include "common.h"

#include "platform/support/escape.h"
#include "platform/support/files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dil_stores {
namespace {

// The lock has a file of its own because replacing a store renames a new file over the old one,
// and a flock taken on the store itself would stay with the replaced file.
constexpr const char *lock_path = "/tmp/dil_stores/lock";

using platform_support::fd_guard;
using platform_support::write_all;

void make_dir_of(const std::string &path) { platform_support::make_parent_dirs(path); }

}  // namespace

void journal(std::initializer_list<std::string_view> fields) {
    std::string line;
    for (std::string_view field : fields) {
        if (!line.empty()) line += '\t';
        line += escaped(field);
    }
    line += '\n';
    make_dir_of(journal_path);
    // One write of a whole line to a file opened for appending: lines of several processes never
    // interleave.
    fd_guard fd(open(journal_path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
    if (fd.get() >= 0) write_all(fd.get(), line);
}

std::vector<std::string> journal_lines() {
    std::vector<std::string> lines;
    std::string content;
    // The result is not checked: a journal that cannot be read leaves the content empty and gives
    // no lines.
    read_file(journal_path, content);
    size_t position = 0;
    while (position < content.size()) {
        size_t end = content.find('\n', position);
        if (end == std::string::npos) end = content.size();
        lines.push_back(content.substr(position, end - position));
        position = end + 1;
    }
    return lines;
}

std::vector<std::string> fields_of(std::string_view line) {
    std::vector<std::string> fields;
    for (;;) {
        // The split comes before unescaping, so a tab escaped inside a field does not divide it.
        // Empty fields are kept: "a", tab, tab, "b" gives three, and an empty line gives one empty
        // field.
        size_t tab = line.find('\t');
        fields.push_back(unescaped(line.substr(0, tab)));
        if (tab == std::string_view::npos) return fields;
        line.remove_prefix(tab + 1);
    }
}

std::string_view bounded(const char *text, std::size_t width) {
    // strnlen stops at the width, so a field filled to its end without a NUL is not read past. The
    // view points into the caller's memory and must not outlive it.
    return text ? std::string_view(text, strnlen(text, width)) : std::string_view("(null)");
}

std::string mac_text(const std::uint8_t *mac) {
    // Twelve digits, five colons and the NUL.
    char text[18];
    std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2],
                  mac[3], mac[4], mac[5]);
    return text;
}

bool parse_mac(std::string_view text, std::uint8_t *mac) {
    if (text.size() != 17) return false;
    for (size_t group = 0; group < 6; ++group) {
        size_t at = group * 3;
        int high = platform_support::hex_digit_value(text[at]),
            low = platform_support::hex_digit_value(text[at + 1]);
        // The last group starts at 15 and ends the text at 16, so no colon is looked for after it.
        // On failure, groups already parsed stay written in mac.
        if (high < 0 || low < 0 || (group < 5 && text[at + 2] != ':')) return false;
        mac[group] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return true;
}

bool read_file(const char *path, std::string &content) {
    return platform_support::read_file(path, content);
}

store_lock::store_lock() {
    make_dir_of(lock_path);
    fd_ = open(lock_path, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    // A signal can interrupt the wait, which then starts again.
    if (fd_ >= 0)
        while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {}
}

store_lock::~store_lock() {
    if (fd_ >= 0) close(fd_);
}

bool replace_file_locked(const char *path, std::string_view content) {
    return platform_support::replace_file(path, content, true);
}

bool replace_file(const char *path, std::string_view content) {
    // flock belongs to each open of the file, so calling this while the same thread holds a
    // store_lock would block forever; such callers use replace_file_locked.
    store_lock lock;
    return replace_file_locked(path, content);
}

}  // namespace dil_stores
