// SPDX-License-Identifier: MIT
// The stand-in of the firmware's parser of the known-device text (platform/dil_stores), any text:
// it keeps one unit per non-empty piece after the count, each text terminated where the library
// reads it, and frees all of it.
#include <cstring>
#include <string>

#include "dil/closed_stores.h"
#include "support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    fwfuzz::begin_run();
    std::string text = fwfuzz::fields(data, size, 1)[0];
    std::size_t expected = 0;
    std::size_t first = text.find('@');
    for (std::size_t at = first; at != std::string::npos;) {
        std::size_t end = text.find('@', at + 1);
        if ((end == std::string::npos ? text.size() : end) > at + 1) ++expected;
        at = end;
    }
    KnownAttachDevices *list = StrToKnownAttachDevices(text.data());
    fwfuzz::check(list != nullptr, "the parser returned null");
    std::size_t units = 0;
    for (const KnownAttachUnit *unit = list->first; unit; unit = unit->next, ++units) {
        fwfuzz::check(std::memchr(unit->mac, '\0', sizeof unit->mac) != nullptr,
                      "unit MAC not terminated");
        fwfuzz::check(std::memchr(unit->model, '\0', sizeof unit->model) != nullptr,
                      "unit model not terminated");
    }
    fwfuzz::check(units == expected, "units and pieces differ");
    freeKnownAttachDevices(list);
    return 0;
}
