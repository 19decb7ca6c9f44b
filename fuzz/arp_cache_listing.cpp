// SPDX-License-Identifier: MIT
// The listing the firmware's pipeline makes of the kernel's ARP cache, any bytes: the candidate
// table takes at most 256 addresses from it, each once, each written in the listing, and the
// pipeline's command line holds nothing but the interface name it was given.
#include <arpa/inet.h>
#include <cstring>
#include <set>
#include <string>
#include <unordered_set>

#include "fwshared.h"
#include "support/fuzz_support.h"
#include "common/heap.h"

namespace {

std::string listing;

int answer(const std::string &command) {
    if (command.find("/proc/net/arp") == std::string::npos) return 1;
    fwfuzz::write_file(fwfuzz::output_path(command), listing);
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    fwfuzz::begin_run();
    static const bool folder = (fwfuzz::make_dirs("/tmp/device_detect"), true);
    (void)folder;
    listing.assign(reinterpret_cast<const char *>(data), size);
    fwfuzz::set_command_answer(answer);
    auto candidates = fw::zeroed_heap<br_arping_candidate_table>();
    fwfuzz::check(shared_br_device_detect_create_arping_candidate_table(candidates.get(), "br0",
                                                                        "/tmp/no-leases") == 0,
                  "result");
    fwfuzz::set_command_answer(nullptr);

    fwfuzz::check(fwfuzz::commands_run().size() == 1, "one pipeline");
    const std::string &command = fwfuzz::commands_run()[0];
    fwfuzz::check(command.find("grep br0 ") != std::string::npos, "the interface in the pipeline");
    fwfuzz::check(candidates->count >= 0 && candidates->count <= BR_ARPING_CANDIDATE_MAX, "count");
    std::unordered_set<std::string> words;  // what the listing holds, cut at blanks
    for (std::size_t at = 0; at < listing.size();) {
        std::size_t end = listing.find_first_of(" \t\n", at);
        if (end == std::string::npos) end = listing.size();
        if (end > at) words.insert(listing.substr(at, end - at));
        at = end + 1;
    }
    std::set<std::uint32_t> seen;
    for (int i = 0; i < candidates->count; ++i) {
        std::uint32_t ip = candidates->entries[i].ip;
        fwfuzz::check(seen.insert(ip).second, "an address twice");
        char text[INET_ADDRSTRLEN];
        in_addr address{htonl(ip)};
        inet_ntop(AF_INET, &address, text, sizeof text);
        fwfuzz::check(words.count(text) == 1, "an address the listing does not hold", text);
    }
    return 0;
}
