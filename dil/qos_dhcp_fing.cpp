// SPDX-License-Identifier: MIT
// A device's DHCP facts from the file the DHCP side leaves for fingerprinting.
#include <cstdio>
#include <cstring>
#include <string_view>

#include "common/files.h"
#include "common/text_input.h"
#include "common/text.h"
#include "dil/qos_dhcp_report.h"
#include "fwshared.h"

namespace {

using fw::dil::is_blank;

constexpr const char *dhcp_fact_dir = "/tmp/dhcp_info_for_fing";

// A fact file holds a device's few facts, one line each: 64 KiB is far more than any has.
constexpr std::size_t fact_file_bound = 64u << 10;

// At most 99 characters of a fact line are read; the rest of a longer one is skipped, so a
// client's long vendor class or host name cannot set another key.
struct fact_line {
    char text[100];
};

// The field a fact line's key names, or null.
char *field_for(DhcpFingInfo &info, std::string_view key) {
    if (key == "params") return info.params;
    if (key == "vendor") return info.vendor;
    if (key == "hostname") return info.hostname;
    return nullptr;
}

void read_fact_line(DhcpFingInfo &info, const char *line) {
    std::string_view text(line);
    std::size_t key_begin = 0;
    while (key_begin < text.size() && is_blank(text[key_begin])) ++key_begin;
    std::size_t key_end = key_begin;
    while (key_end < text.size() && !is_blank(text[key_end])) ++key_end;
    char *field = field_for(info, std::string_view(line + key_begin, key_end - key_begin));
    if (!field) return;
    // The value starts after the one separating character; a key at the very end of the file
    // has none, and its value is empty.
    std::string_view value = text;
    value.remove_prefix(key_end < text.size() ? key_end + 1 : key_end);
    if (!value.empty() && value.back() == '\n') value.remove_suffix(1);
    fw::copy_field_to_text(field, sizeof(DhcpFingInfo::vendor), value);
}

}  // namespace

extern "C" int libDAL_dil_getDhcpInfoByMac(const char *mac, DhcpFingInfo *info) {
    if (!info) return -1;
    std::memset(info, 0, sizeof *info);
    // The MAC text is a file name of the directory: no "/" (it would lead elsewhere), and short
    // enough that the 63-character path is not cut into another file's name.
    if (!mac || std::strchr(mac, '/')) return -1;
    char path[64];
    int length = std::snprintf(path, sizeof path, "%s/%s", dhcp_fact_dir, mac);
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof path) return -1;
    fw::unique_file facts = fw::open_bounded(path, fact_file_bound, __func__);
    if (!facts) {
        std::puts("File open fail!");
        return -1;
    }
    fact_line line;
    if (!fw::read_line_head(facts.get(), line.text, sizeof line.text)) return 0;
    while (fw::read_line_head(facts.get(), line.text, sizeof line.text))
        read_fact_line(*info, line.text);
    return 0;
}
