// SPDX-License-Identifier: MIT
// The QoS engine's report "/tmp/iqos_detail", any bytes, asked about any MAC text: the summary and
// the application list keep their fields' rules, and every node of the list can be freed.
//
// Input: MAC text, report, debug flag ("1" prints through DEBUG_INFO), joined by NUL.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fwshared.h"
#include "support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    fwfuzz::begin_run();
    // DEBUG_INFO prints on standard output; the fuzzer's own output is on standard error.
    static const bool quiet = std::freopen("/dev/null", "w", stdout) != nullptr;
    (void)quiet;
    std::vector<std::string> in = fwfuzz::fields(data, size, 3);
    fwfuzz::nvram_clear();
    fwfuzz::nvram_set("dil_debug", in[2]);
    fwfuzz::write_file("/tmp/iqos_detail", in[1]);

    IqosDetail detail;
    std::memset(&detail, 0x5A, sizeof detail);
    fwfuzz::check(libDAL_dil_getIQoSDetailBymac(&detail, in[0].c_str()) == 0, "summary result");
    fwfuzz::check(detail.dev_type_id >= 0 && detail.dev_type_id <= 51, "old type id out of range");
    for (const char *text :
         {detail.dev_type_name, detail.trend_dev_name, detail.trend_dev_type_name})
        fwfuzz::check(fwfuzz::terminated_within(text, 31), "summary text not terminated");

    IqosAppNode *head = nullptr;
    fwfuzz::check(libDAL_dil_getIQoSAppListBymac(&head, in[0].c_str()) == 0, "list result");
    // A second call appends to the same list.
    fwfuzz::check(libDAL_dil_getIQoSAppListBymac(&head, in[0].c_str()) == 0, "list result");
    while (head) {
        IqosAppNode *next = head->next;
        fwfuzz::check(fwfuzz::terminated_within(head->app_name, 31),
                      "application name not terminated");
        fwfuzz::check(head->reserved_68 == 0, "reserved word set");
        std::free(head);
        head = next;
    }
    return 0;
}
