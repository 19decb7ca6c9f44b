#include "candidates.h"

#include <set>

namespace detector {

std::vector<candidate> probe_list(const std::vector<candidate> &library_entries,
                                  const device_sources &sources,
                                  const std::vector<attached_device> &attached,
                                  const lan_subnet &subnet) {
    std::vector<candidate> list;
    std::set<std::uint32_t> listed;
    auto add = [&](candidate entry) {
        if (subnet.holds_device(entry.ip) && listed.insert(entry.ip).second)
            list.push_back(std::move(entry));
    };
    for (candidate entry : library_entries) {
        if (entry.ip == 0)
            if (auto lease = sources.leases.find(entry.mac); lease != sources.leases.end())
                entry.ip = lease->second.ip;
        add(std::move(entry));
    }
    for (const attached_device &device : attached) add({device.mac, device.ip, {}});
    return list;
}

}  // namespace detector
