// SPDX-License-Identifier: MIT
// The detector's own ear and voice on the LAN: a packet socket that hears every ARP frame on the
// LAN interface, whatever the kernel's ARP settings make of them (the kernel keeps no cache entry
// for a reply to a request it did not send itself, and the library's probes are not its own), and
// sends the detector's own requests.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <string>
#include <thread>
#include <vector>

#include "common/handle.h"
#include "device.h"

namespace detector {

// The sender of an ARP request or reply in an Ethernet frame (header included), when the frame
// is one that a LAN device sent: from another MAC than the router's, with a sender address a
// device may hold. Other frames (truncated, not Ethernet/IPv4 ARP, address probes from 0.0.0.0,
// the router's own requests) give nothing.
std::optional<arp_answer> arp_sender(const std::uint8_t *frame, std::size_t length,
                                     const lan_subnet &subnet);

// What one ARP frame from a LAN device says about an address: a device checking whether it is
// free (a probe, from 0.0.0.0: it claims nothing yet), or one claiming it, by announcing it
// (sender and target the same), asking for another device or answering.
struct arp_claim {
    enum class kind { probe, announcement, request, reply };
    mac_address mac{};
    std::uint32_t ip = 0;  // host order; for a probe, the address checked
    kind what = kind::request;
    bool to_router = false;  // a reply to the router's own address (an answer to its request)
};

std::optional<arp_claim> arp_claim_of(const std::uint8_t *frame, std::size_t length,
                                      const lan_subnet &subnet);

// At most this many distinct senders are kept per pass (a LAN holds 256 devices).
inline constexpr std::size_t max_heard_senders = 4096;

class arp_listener {
public:
    arp_listener() = default;
    ~arp_listener();
    arp_listener(const arp_listener &) = delete;
    arp_listener &operator=(const arp_listener &) = delete;

    // Opens the socket on the interface and starts hearing. False (with the reason in `error`)
    // when the socket cannot be had.
    [[nodiscard]] bool start(int interface_index, const lan_subnet &subnet, std::string &error);
    // Stops hearing; what was heard stays.
    void stop();
    // Hearing on that interface and subnet, and the socket has not failed. The detector keeps
    // one listener from pass to pass: closing a packet socket waits for the kernel to retire it.
    bool listening_on(int interface_index, const lan_subnet &subnet) const;
    // Forgets what was heard: a new pass starts.
    void forget();

    // Sends the ARP request for `ip` (host order) from the router's addresses, by broadcast or,
    // with `to`, to that MAC alone; false with the reason in `error` when it could not go out.
    bool send_request(std::uint32_t ip, std::string &error,
                      const std::optional<mac_address> &to = std::nullopt);

    // The addresses first heard since the pass began, from the `seen`th on; `seen` moves past
    // them.
    std::vector<std::uint32_t> heard_since(std::size_t &seen) const;
    // Waits until more than `seen` addresses have been heard, or until `deadline`.
    void wait_for_news(std::size_t seen, std::chrono::steady_clock::time_point deadline) const;

    bool heard(std::uint32_t ip) const;
    std::vector<arp_answer> answers() const;

    // Between passes. The pairs of MAC and address the detector holds: frames of theirs are
    // no news.
    void set_known(std::set<std::pair<mac_address, std::uint32_t>> known);
    // Readable (an eventfd) when a claim of a pair not known, a probe, or an answer to the
    // router came since the last take_claims.
    int news_fd() const { return news_.get(); }
    // The claims and probes since the last call, each pair once, in the order first heard.
    std::vector<arp_claim> take_claims();
    // A mark of what has been heard so far, and whether `mac` answered the router for `ip`
    // after that mark (the answer to a request sent after it).
    std::uint64_t mark() const;
    bool answered_since(const mac_address &mac, std::uint32_t ip, std::uint64_t mark) const;

private:
    void hear();
    void heard_frame(const arp_claim &claim);
    void take_claim(const arp_claim &claim);  // under the lock

    fw::unique_fd socket_;
    fw::unique_fd wake_read_, wake_write_;  // a pipe that ends the hearing thread
    int interface_index_ = 0;
    lan_subnet subnet_;
    bool failed_ = false;  // the socket broke (its interface went away): the thread has ended
    std::thread thread_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    // Each sender once: a storm of ARP frames costs no memory.
    std::set<std::pair<mac_address, std::uint32_t>> answers_;
    std::set<std::uint32_t> heard_;
    std::vector<std::uint32_t> arrivals_;  // heard_ in the order first heard

    fw::unique_fd news_;  // eventfd
    std::uint64_t frames_ = 0;
    std::set<std::pair<mac_address, std::uint32_t>> known_;
    std::set<std::pair<mac_address, std::uint32_t>> claimed_;  // the claims_ not taken yet
    std::vector<arp_claim> claims_;
    std::map<std::pair<mac_address, std::uint32_t>, std::uint64_t> answers_to_router_;
};

}  // namespace detector
