// SPDX-License-Identifier: MIT
// A DHCP fact file of "/tmp/dhcp_info_for_fing", any bytes, under any name the caller passes as
// MAC text: the reader refuses names that lead elsewhere and keeps every field terminated.
//
// Input: MAC text (the file name), file content, joined by NUL.
#include <cstring>
#include <string>

#include "fwshared.h"
#include "support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    fwfuzz::begin_run();
    static const bool quiet = std::freopen("/dev/null", "w", stdout) != nullptr;
    (void)quiet;
    std::vector<std::string> in = fwfuzz::fields(data, size, 2);
    const std::string &mac = in[0];
    fwfuzz::make_dirs("/tmp/dhcp_info_for_fing");
    bool plain_name = !mac.empty() && mac.find('/') == std::string::npos && mac != "." &&
                      mac != ".." && mac.size() <= 39;
    std::string path = "/tmp/dhcp_info_for_fing/" + mac;
    if (plain_name) fwfuzz::write_file(path, in[1]);

    DhcpFingInfo info;
    std::memset(&info, 0x5A, sizeof info);
    int result = libDAL_dil_getDhcpInfoByMac(mac.c_str(), &info);
    if (plain_name) std::remove(path.c_str());
    if (mac.find('/') != std::string::npos || mac.size() > 39)
        fwfuzz::check(result == -1, "a name that leads elsewhere or is cut was read");
    if (plain_name) fwfuzz::check(result == 0, "the fact file was not read");
    for (const char *field : {info.vendor, info.hostname, info.params})
        fwfuzz::check(fwfuzz::terminated_within(field, 63), "fact not terminated");
    return 0;
}
