// SPDX-License-Identifier: MIT
// What the synchronisation tests share: the identity layer's calls and the closed stores' journal
// as fields, and the stores' files.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "common.h"
#include "dil/closed_stores.h"
#include "store.h"

namespace synctest {

using call = std::vector<std::string>;

// The calls of one function, each as its arguments (the name dropped).
inline std::vector<call> calls_named(const std::vector<std::string> &lines,
                                     const std::string &name) {
    std::vector<call> found;
    for (const std::string &line : lines) {
        call fields = dil_stores::fields_of(line);
        if (fields[0] != name) continue;
        fields.erase(fields.begin());
        found.push_back(fields);
    }
    return found;
}

inline std::vector<call> layer_calls(const std::string &name) {
    return calls_named(dil_store::calls(), name);
}

inline std::vector<call> store_calls(const std::string &name) {
    return calls_named(dil_stores::journal_lines(), name);
}

// Just the function names of the stores' journal, in call order.
inline std::vector<std::string> store_call_names() {
    std::vector<std::string> names;
    for (const std::string &line : dil_stores::journal_lines())
        names.push_back(dil_stores::fields_of(line)[0]);
    return names;
}

inline IqosStatusEntry iqos_entry(const unsigned char *mac) {
    IqosStatusEntry entry{};
    std::memcpy(entry.mac, mac, 6);
    return entry;
}

inline void write_iqos_list(const std::vector<IqosStatusEntry> &entries) {
    std::string content;
    for (const IqosStatusEntry &entry : entries)
        content.append(reinterpret_cast<const char *>(&entry), sizeof entry);
    dil_stores::replace_file(dil_stores::iqos_list_path, content);
}

inline std::vector<IqosStatusEntry> read_iqos_list() {
    std::string content;
    dil_stores::read_file(dil_stores::iqos_list_path, content);
    std::vector<IqosStatusEntry> entries(content.size() / sizeof(IqosStatusEntry));
    if (!entries.empty())
        std::memcpy(entries.data(), content.data(), entries.size() * sizeof(IqosStatusEntry));
    return entries;
}

}  // namespace synctest
