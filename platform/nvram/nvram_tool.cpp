// SPDX-License-Identifier: MIT
// nvram: the firmware's command-line tool over the same store.
//   nvram get KEY | nvram set KEY=VALUE | nvram unset KEY | nvram show | nvram commit
#include <cstdio>
#include <cstring>
#include <string>

#include "store.h"

namespace {

// Each command maps to one call on the store, and its outcome becomes the exit status: 0 when
// done, 1 when a set, unset or commit fails, 2 for a malformed command. A command word is matched
// together with its exact argument count, so a known word with too few or too many arguments falls
// through to the usage text.
int usage() {
    std::fprintf(stderr, "usage: nvram get KEY | set KEY=VALUE | unset KEY | show | commit\n");
    return 2;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) return usage();
    std::string command = argv[1];
    if (command == "get" && argc == 3) {
        std::string value;
        // An absent key prints nothing and still exits 0; an empty value prints a bare newline.
        if (nvram_store::get(argv[2], value)) std::printf("%s\n", value.c_str());
        return 0;
    }
    if (command == "set" && argc == 3) {
        const char *assignment = argv[2];
        const char *equals = std::strchr(assignment, '=');
        // The first '=' splits the argument: "a=b=c" sets "a" to "b=c", and "a=" stores an empty
        // value.
        if (!equals || equals == assignment) return usage();
        std::string_view value(equals + 1);
        return nvram_store::set(std::string_view(assignment, equals - assignment), &value) ? 0 : 1;
    }
    if (command == "unset" && argc == 3) return nvram_store::set(argv[2], nullptr) ? 0 : 1;
    if (command == "show" && argc == 2) {
        std::string listing;
        nvram_store::show(listing);
        std::fwrite(listing.data(), 1, listing.size(), stdout);
        return 0;
    }
    if (command == "commit" && argc == 2) return nvram_store::commit() ? 0 : 1;
    return usage();
}
