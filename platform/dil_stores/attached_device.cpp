// SPDX-License-Identifier: MIT
// The firmware's attached-device store over the stand-in's file.
//
// "/var/lib/dil_stores/attached_devices" holds one line per device, in the order devices were
// first stored: the MAC text as given, a tab, the name, a tab, the type, a tab, the model (each
// escaped). An update replaces the line of the same MAC text (either letter case).
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "common.h"

#pragma GCC visibility push(default)
#include "dil/closed_stores.h"
#pragma GCC visibility pop

namespace {

template <std::size_t width>
std::string_view text(const char (&field)[width]) {
    return dil_stores::bounded(field, width);
}

bool same_mac(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

extern "C" {

int devId_UpdateAttachedDevice(AttachedDevUpdate *update) {
    if (!update) {
        dil_stores::journal({"devId_UpdateAttachedDevice", "(null)"});
        return -1;
    }
    std::string_view mac = text(update->mac);
    dil_stores::journal({"devId_UpdateAttachedDevice", text(update->name), mac, text(update->type),
                         text(update->model)});
    std::string key = dil_stores::escaped(mac);
    std::string line = key + "\t" + dil_stores::escaped(text(update->name)) + "\t" +
                       dil_stores::escaped(text(update->type)) + "\t" +
                       dil_stores::escaped(text(update->model)) + "\n";
    bool stored =
        dil_stores::change_file(dil_stores::attached_devices_path, [&](std::string &content) {
            std::string kept;
            bool replaced = false;
            size_t position = 0;
            while (position < content.size()) {
                size_t end = content.find('\n', position);
                end = end == std::string::npos ? content.size() : end + 1;
                std::string_view old_line =
                    std::string_view(content).substr(position, end - position);
                position = end;
                if (!replaced && same_mac(old_line.substr(0, old_line.find('\t')), key)) {
                    kept += line;
                    replaced = true;
                } else {
                    kept += old_line;
                }
            }
            if (!replaced) kept += line;
            content = kept;
        });
    return stored ? 0 : -1;
}

}  // extern "C"
