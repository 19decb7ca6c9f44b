// SPDX-License-Identifier: MIT
// The web asset /www/device_type/device_type_DIL.json, any bytes, and any type name: the lookup
// returns without a fault or a leak.
//
// Input: type name, file content, joined by NUL.
#include <string>

#include "fwshared.h"
#include "support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    fwfuzz::begin_run();
    static const bool folder = (fwfuzz::make_dirs("/www/device_type"), true);
    (void)folder;
    std::vector<std::string> in = fwfuzz::fields(data, size, 2);
    fwfuzz::write_file("/www/device_type/device_type_DIL.json", in[1]);
    int first = shared_dil_mapping_device_type_id(in[0].c_str());
    fwfuzz::check(shared_dil_mapping_device_type_id(in[0].c_str()) == first,
                  "lookup not repeatable");
    return 0;
}
