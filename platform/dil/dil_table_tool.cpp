// SPDX-License-Identifier: MIT
// dil-table: seeds and shows the identity-layer stand-in's table.
//   dil-table add [--index N] MAC [FIELD=VALUE]...   a new device; prints its index
//   dil-table set MAC FIELD=VALUE...                 changes texts of a device the layer holds
//   dil-table remove MAC | show [MAC] | calls | clear | fields
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "store.h"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: dil-table add [--index N] MAC [FIELD=VALUE]...\n"
                 "       dil-table set MAC FIELD=VALUE...\n"
                 "       dil-table remove MAC | show [MAC] | calls | clear | fields\n");
    return 2;
}

// Applies FIELD=VALUE arguments to a record; false (with a message) on a malformed one.
bool apply(DilDeviceRecord &record, int argc, char **argv, int first) {
    // The split is at the first '=', so a value may hold further '=' signs: "user_name=a=b" sets
    // user_name to "a=b". "user_name=" passes an empty value, which clears the field. Arguments
    // ahead of a malformed one have already been written to the record when false comes back, so
    // callers must discard that record or check the arguments beforehand.
    for (int i = first; i < argc; ++i) {
        const char *equals = std::strchr(argv[i], '=');
        const dil_store::text_field *field =
            equals ? dil_store::find_field(dil_store::record_fields(),
                                           std::string_view(argv[i], equals - argv[i]))
                   : nullptr;
        if (!field) {
            std::fprintf(stderr,
                         "dil-table: not FIELD=VALUE with a field of \"dil-table fields\": %s\n",
                         argv[i]);
            return false;
        }
        dil_store::set_text(&record, *field, equals + 1);
    }
    return true;
}

// Texts in these records need not end in a NUL, so names and values are printed with an explicit
// length. Fields holding an empty text are left out of the listing.
void show_texts(const char *prefix, const void *record,
                std::span<const dil_store::text_field> fields) {
    for (const dil_store::text_field &field : fields) {
        std::string_view value = dil_store::text(record, field);
        if (!value.empty())
            std::printf("  %s%.*s=%.*s\n", prefix, static_cast<int>(field.name.size()),
                        field.name.data(), static_cast<int>(value.size()), value.data());
    }
}

void show(const dil_store::table &t, int index) {
    const dil_store::entry &device = t.entries[index];
    std::printf("index %d\n", index);
    show_texts("", &device.record, dil_store::record_fields());
    show_texts("connection.", &device.connection, dil_store::connection_fields());
    show_texts("signature.", &device.signature, dil_store::signature_fields());
}

int add(int argc, char **argv) {
    // An index of -1 asks add_device for the first free slot; first is the position of the MAC,
    // which moves from 2 to 4 when --index and its number come before it.
    int first = 2, index = -1;
    if (argc > 3 && std::strcmp(argv[2], "--index") == 0) {
        char *end = nullptr;
        index = static_cast<int>(std::strtol(argv[3], &end, 10));
        // A character left over after the number, as in "12x", is refused here along with an index
        // outside the table.
        if (*end || index < 0 || index >= dil_table_entries) return usage();
        first = 4;
    }
    if (first >= argc) return usage();
    std::uint8_t mac[6];
    if (!dil_store::parse_mac(argv[first], mac)) {
        std::fprintf(stderr, "dil-table: not a MAC address: %s\n", argv[first]);
        return 1;
    }
    // The MAC goes in as the canonical text made from its bytes, so "a:b:c:d:e:f" is stored as
    // "0A:0B:0C:0D:0E:0F" however it was typed.
    DilDeviceRecord record = dil_store::make_record({{"mac_text", dil_store::mac_text(mac)}});
    if (!apply(record, argc, argv, first + 1)) return 2;
    int added = dil_store::add_device(record, index);
    if (added < 0) {
        std::fprintf(stderr,
                     "dil-table: %s is held already, or the index is taken, or the table is full\n",
                     argv[first]);
        return 1;
    }
    std::printf("%d\n", added);
    return 0;
}

int set(int argc, char **argv) {
    if (argc < 4) return usage();
    // The arguments are tried on a throwaway record first. Edits go straight into the shared table
    // and cannot be rolled back, so a malformed argument has to be found before the table is
    // opened, or the device would be left half changed.
    DilDeviceRecord probe{};
    if (!apply(probe, argc, argv, 3)) return 2;
    bool found = false;
    dil_store::edit([&](dil_store::table &t) {
        int index = dil_store::find(t, argv[2]);
        if (index < 0) return;
        // The same arguments have just passed on the probe, so this second run succeeds and found
        // ends up meaning that the MAC matched an entry.
        found = apply(t.entries[index].record, argc, argv, 3);
    });
    if (!found) std::fprintf(stderr, "dil-table: no device %s\n", argv[2]);
    return found ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) return usage();
    std::string command = argv[1];
    if (command == "add") return add(argc, argv);
    if (command == "set") return set(argc, argv);
    // The argument count is part of each of these tests, so a known command with the wrong number
    // of arguments falls through to the usage text and exit status 2.
    if (command == "remove" && argc == 3) return dil_store::remove_device(argv[2]) ? 0 : 1;
    if (command == "clear" && argc == 2) return dil_store::clear() ? 0 : 1;
    if (command == "show" && argc <= 3) {
        bool shown = false;
        bool reached = dil_store::view([&](const dil_store::table &t) {
            for (int index = 0; index < dil_table_entries; ++index) {
                if (!dil_store::in_use(t, index)) continue;
                // With a MAC given, an entry is shown when it is the one find returns, so at most
                // one device is printed.
                if (argc == 3 && index != dil_store::find(t, argv[2])) continue;
                show(t, index);
                shown = true;
            }
        });
        // Showing the whole table succeeds even when it is empty, as long as it could be opened.
        // With a MAC, the status is 0 only if that device was shown.
        return reached && (shown || argc == 2) ? 0 : 1;
    }
    if (command == "calls" && argc == 2) {
        for (const std::string &line : dil_store::calls()) std::printf("%s\n", line.c_str());
        return 0;
    }
    if (command == "fields" && argc == 2) {
        for (const dil_store::text_field &field : dil_store::record_fields())
            std::printf("%-20.*s offset %4zu, at most %zu characters\n",
                        static_cast<int>(field.name.size()), field.name.data(), field.offset,
                        field.width);
        return 0;
    }
    return usage();
}
