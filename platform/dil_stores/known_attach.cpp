// SPDX-License-Identifier: MIT
// The firmware's parser of the known-device text ("Knowned_attach_devices").
//
// The text is the count, then for every device "@" and eight fields joined by ";": entry number,
// name, MAC text, type, model, valid flag, iQoS type id, iQoS priority. The parser keeps every
// device in text order, valid or not; a text field longer than its 127 characters is cut.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "common.h"

#pragma GCC visibility push(default)
#include "dil/closed_stores.h"
#pragma GCC visibility pop

namespace {

struct unit {
    std::int32_t entry_no;
    char name[128];
    char mac[128];
    char type[128];
    char model[128];
    std::int32_t valid;
    unit *next;
    std::int32_t iqos_dev_type_id;
    std::int32_t iqos_priority;
};

static_assert(offsetof(unit, mac) == offsetof(KnownAttachUnit, mac));
static_assert(offsetof(unit, model) == offsetof(KnownAttachUnit, model));
static_assert(offsetof(unit, next) == offsetof(KnownAttachUnit, next));

struct list {
    std::intptr_t count;
    unit *first;
};

static_assert(offsetof(list, first) == offsetof(KnownAttachDevices, first));

// Handed out when no list can be allocated: the parser never returns null.
list empty_list{};

template <std::size_t width>
void set_text(char (&field)[width], std::string_view value) {
    size_t length = value.size() < width - 1 ? value.size() : width - 1;
    std::memcpy(field, value.data(), length);
    field[length] = '\0';
}

std::int32_t number(std::string_view value) { return std::atoi(std::string(value).c_str()); }

void fill(unit &u, std::string_view piece) {
    for (int position = 0;; ++position) {
        size_t end = piece.find(';');
        std::string_view field = piece.substr(0, end);
        switch (position) {
        case 0: u.entry_no = number(field); break;
        case 1: set_text(u.name, field); break;
        case 2: set_text(u.mac, field); break;
        case 3: set_text(u.type, field); break;
        case 4: set_text(u.model, field); break;
        case 5: u.valid = number(field); break;
        case 6: u.iqos_dev_type_id = number(field); break;
        case 7: u.iqos_priority = number(field); break;
        default: break;
        }
        if (end == std::string_view::npos) return;
        piece.remove_prefix(end + 1);
    }
}

}  // namespace

extern "C" {

KnownAttachDevices *StrToKnownAttachDevices(char *text) {
    list *parsed = static_cast<list *>(std::calloc(1, sizeof(list)));
    if (!parsed) parsed = &empty_list;
    std::string_view rest = text ? std::string_view(text) : std::string_view();
    size_t at = rest.find('@');
    rest = at == std::string_view::npos ? std::string_view() : rest.substr(at + 1);
    unit **tail = &parsed->first;
    while (parsed != &empty_list && !rest.empty()) {
        size_t end = rest.find('@');
        std::string_view piece = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (piece.empty()) continue;
        unit *u = static_cast<unit *>(std::calloc(1, sizeof(unit)));
        if (!u) break;
        fill(*u, piece);
        *tail = u;
        tail = &u->next;
        ++parsed->count;
    }
    dil_stores::journal({"StrToKnownAttachDevices", std::to_string(parsed->count)});
    return reinterpret_cast<KnownAttachDevices *>(parsed);
}

void freeKnownAttachDevices(KnownAttachDevices *devices) {
    list *parsed = reinterpret_cast<list *>(devices);
    dil_stores::journal(
        {"freeKnownAttachDevices", parsed ? std::to_string(parsed->count) : "(null)"});
    if (!parsed || parsed == &empty_list) return;
    for (unit *u = parsed->first; u;) {
        unit *next = u->next;
        std::free(u);
        u = next;
    }
    std::free(parsed);
}

}  // extern "C"
