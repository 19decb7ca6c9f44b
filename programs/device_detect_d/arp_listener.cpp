// SPDX-License-Identifier: MIT
#include "arp_listener.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <linux/filter.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include "common/arp_request.h"

namespace detector {
namespace {

// Hears ARP on one interface through a packet socket and keeps the findings for other threads.
// start opens the descriptors and then launches hear, which parses frames into claims and passes
// them to heard_frame; that updates the shared state under mutex_. Callers follow along in three
// ways: a position in arrivals_ (heard_since, wait_for_news), a frame count (mark,
// answered_since), and queued claims signalled through an eventfd (take_claims). stop wakes the
// thread through a pipe and joins it before the descriptors close.
constexpr std::size_t ethernet_header = 14;
// A fixed part of 8 bytes, then two pairs of MAC and IPv4 address: 8 + 2 * (6 + 4) = 28.
constexpr std::size_t arp_body = 28;

// Reading byte by byte takes network order whatever the host's order or the pointer's alignment:
// 08 06 gives 0x0806.
std::uint16_t read16(const std::uint8_t *p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }
std::uint32_t read32(const std::uint8_t *p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

}  // namespace

std::optional<arp_claim> arp_claim_of(const std::uint8_t *frame, std::size_t length,
                                      const lan_subnet &subnet) {
    // The length test covers every read below: the last one, the target address, ends at byte 14 +
    // 28 = 42.
    if (length < ethernet_header + arp_body || read16(frame + 12) != ETH_P_ARP) return std::nullopt;
    const std::uint8_t *arp = frame + ethernet_header;
    const std::uint16_t operation = read16(arp + 6);
    // The fixed offsets below (sender MAC at 8, sender IP at 14, target IP at 24) hold only for
    // Ethernet with IPv4, with address lengths 6 and 4.
    if (read16(arp) != 1 || read16(arp + 2) != ETH_P_IP || arp[4] != 6 || arp[5] != 4 ||
        (operation != 1 && operation != 2))
        return std::nullopt;
    arp_claim claim;
    std::memcpy(claim.mac.data(), arp + 8, 6);
    if (claim.mac == subnet.own_mac) return std::nullopt;
    const std::uint32_t sender = read32(arp + 14), target = read32(arp + 24);
    // A request with a zero sender asks whether an address is taken before using it, so the
    // address in question is the target.
    if (sender == 0 && operation == 1) {
        claim.what = arp_claim::kind::probe;
        claim.ip = target;
    } else {
        claim.ip = sender;
        // Equality is tested before the operation, so a gratuitous reply counts as an
        // announcement, not as a reply.
        claim.what = sender == target      ? arp_claim::kind::announcement
                     : operation == 1      ? arp_claim::kind::request
                                           : arp_claim::kind::reply;
        claim.to_router = operation == 2 && target == subnet.own_ip;
    }
    if (!subnet.holds_device(claim.ip)) return std::nullopt;
    return claim;
}

std::optional<arp_answer> arp_sender(const std::uint8_t *frame, std::size_t length,
                                     const lan_subnet &subnet) {
    std::optional<arp_claim> claim = arp_claim_of(frame, length, subnet);
    // A prober does not hold the address yet, so its frame says nothing about who answers for it.
    if (!claim || claim->what == arp_claim::kind::probe) return std::nullopt;
    return arp_answer{claim->mac, claim->ip};
}

arp_listener::~arp_listener() { stop(); }

bool arp_listener::start(int interface_index, const lan_subnet &subnet, std::string &error) {
    // hear reads subnet_ and the descriptors without the mutex, so an earlier thread has to be
    // gone before they change.
    stop();
    subnet_ = subnet;
    interface_index_ = interface_index;
    failed_ = false;
    socket_.reset(socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(ETH_P_ARP)));
    if (!socket_) {
        error = std::string("packet socket: ") + std::strerror(errno);
        return false;
    }
    sockaddr_ll address{};
    address.sll_family = AF_PACKET;
    address.sll_protocol = htons(ETH_P_ARP);
    address.sll_ifindex = interface_index;
    // The kernel drops what the router itself sends before it wakes the listener: on a chatty
    // LAN every request of a device has the router's reply behind it. Without the filter the
    // check after each read does the same.
    sock_filter not_outgoing[] = {
        BPF_STMT(BPF_LD | BPF_B | BPF_ABS, static_cast<std::uint32_t>(SKF_AD_OFF + SKF_AD_PKTTYPE)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, PACKET_OUTGOING, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, 0),
        BPF_STMT(BPF_RET | BPF_K, 0xFFFF),
    };
    // For an outgoing frame the jump falls through to the return of 0, which drops it; for others
    // it skips to 0xFFFF, which keeps up to 65535 bytes.
    const sock_fprog program{static_cast<unsigned short>(std::size(not_outgoing)), not_outgoing};
    if (setsockopt(socket_.get(), SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program) != 0) {
        // An old kernel without the filter: frames are checked after each read.
    }
    int wake[2];
    // When bind fails, pipe2 is not called, so `wake` holds no descriptors that would need
    // closing.
    if (bind(socket_.get(), reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        pipe2(wake, O_CLOEXEC) != 0) {
        error = std::string("packet socket on the LAN interface: ") + std::strerror(errno);
        stop();
        return false;
    }
    wake_read_.reset(wake[0]);
    wake_write_.reset(wake[1]);
    news_.reset(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!news_) {
        error = std::string("eventfd: ") + std::strerror(errno);
        stop();
        return false;
    }
    // Started last, so that everything hear uses without the mutex is in place before the thread
    // exists.
    thread_ = std::thread([this] { hear(); });
    return true;
}

void arp_listener::stop() {
    if (thread_.joinable()) {
        char stop_byte = 0;
        if (write(wake_write_.get(), &stop_byte, 1) != 1) {
            // The pipe is ours and empty: a write cannot fail short of a broken process.
        }
        thread_.join();
    }
    // Closed only after the join: hear polls these descriptors, and a closed number could be
    // reused by another open in the process.
    for (fw::unique_fd *fd : {&socket_, &wake_read_, &wake_write_, &news_}) fd->reset();
}

// Also false once hear has ended on an error, though the socket is still open, and when the
// router's IP, mask or MAC changed, because hear judges frames by the subnet given to start.
bool arp_listener::listening_on(int interface_index, const lan_subnet &subnet) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return socket_ && !failed_ && interface_index == interface_index_ &&
           subnet.own_ip == subnet_.own_ip && subnet.netmask == subnet_.netmask &&
           subnet.own_mac == subnet_.own_mac;
}

// arrivals_ starts again at 0, so a position taken from heard_since before this no longer fits.
// frames_ and answers_to_router_ stay, so values from mark() keep their meaning.
void arp_listener::forget() {
    std::lock_guard<std::mutex> lock(mutex_);
    answers_.clear();
    heard_.clear();
    arrivals_.clear();
}

bool arp_listener::send_request(std::uint32_t ip, std::string &error,
                                const std::optional<mac_address> &to) {
    fw::arp_request_frame request;
    fw::build_arp_request(request, subnet_.own_mac.data(), htonl(subnet_.own_ip), htonl(ip));
    // A unicast request differs in its Ethernet destination alone, as the kernel's own
    // neighbour probes do (the target hardware address stays zero).
    if (to) std::memcpy(request, to->data(), to->size());
    // The socket is bound to the LAN interface: the frame goes out there as it is.
    if (send(socket_.get(), request, sizeof request, 0) == static_cast<ssize_t>(sizeof request))
        return true;
    error = std::strerror(errno);
    return false;
}

void arp_listener::hear() {
    // Up to this many frames a read: a burst (a pass's answers, a chatty LAN) costs one wake-up
    // and one call for all of them.
    constexpr unsigned batch = 16;
    // 16 frames of 1600 bytes take 25600 of the 32768 allowed; a larger batch or frame size must
    // stay under that.
    static_assert(batch * 1600 <= 32 * 1024, "the frames live on the hearing thread's stack");
    std::uint8_t frames[batch][1600];
    sockaddr_ll from[batch];
    iovec parts[batch];
    mmsghdr messages[batch];
    // The flag is set under the mutex because listening_on reads it from other threads.
    auto broken = [this] {
        std::lock_guard<std::mutex> lock(mutex_);
        failed_ = true;
    };
    for (;;) {
        pollfd watched[2] = {{socket_.get(), POLLIN, 0}, {wake_read_.get(), POLLIN, 0}};
        if (poll(watched, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return broken();
        }
        // Looked at before the socket, so a busy LAN cannot hold up stop.
        if (watched[1].revents) return;
        // recvmmsg writes lengths and flags back into the headers, so they are rebuilt before each
        // read.
        for (unsigned i = 0; i < batch; ++i) {
            parts[i] = {frames[i], sizeof frames[i]};
            messages[i] = {};
            messages[i].msg_hdr.msg_name = &from[i];
            messages[i].msg_hdr.msg_namelen = sizeof from[i];
            messages[i].msg_hdr.msg_iov = &parts[i];
            messages[i].msg_hdr.msg_iovlen = 1;
        }
        // Without MSG_DONTWAIT the call would block until all 16 slots were filled, deaf to the
        // wake pipe; with it, it returns what is queued.
        const int count = recvmmsg(socket_.get(), messages, batch, MSG_DONTWAIT, nullptr);
        if (count < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return broken();  // the interface went away: the next pass opens a new socket
        }
        for (int i = 0; i < count; ++i) {
            // The library's requests and the kernel's own, looped back (the filter keeps most
            // of them out already).
            if (from[i].sll_pkttype == PACKET_OUTGOING) continue;
            if (std::optional<arp_claim> claim =
                    arp_claim_of(frames[i], messages[i].msg_len, subnet_))
                heard_frame(*claim);
        }
    }
}

void arp_listener::heard_frame(const arp_claim &claim) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Comes before the return below, so probes, and frames heard when answers_ is full, are still
    // counted and can still become claims.
    take_claim(claim);
    if (claim.what == arp_claim::kind::probe || answers_.size() >= max_heard_senders) return;
    answers_.emplace(claim.mac, claim.ip);
    // The insert succeeds once per address, so arrivals_ lists each address in the order first
    // heard, and waiters wake only for a new one.
    if (heard_.insert(claim.ip).second) {
        arrivals_.push_back(claim.ip);
        changed_.notify_all();
    }
}

// The caller holds mutex_.
void arp_listener::take_claim(const arp_claim &claim) {
    ++frames_;
    const std::pair<mac_address, std::uint32_t> pair{claim.mac, claim.ip};
    bool news = false;
    if (claim.to_router) {
        // Bounded like the senders: a storm of forged answers costs no memory.
        if (answers_to_router_.size() >= max_heard_senders && !answers_to_router_.count(pair))
            answers_to_router_.clear();
        // Stores the number of the latest such frame: if mark() gave 41 and the answer is frame
        // 42, answered_since compares 42 > 41 and holds. A repeated answer moves the number on, so
        // it counts as fresh.
        answers_to_router_[pair] = frames_;
        news = true;
    }
    // A known pair is no news, but a probe is passed on even for one.
    if (claim.what == arp_claim::kind::probe || !known_.count(pair)) {
        // claimed_ lets one claim per pair into the queue until the next take_claims, so a probe
        // followed by an announcement of the same pair leaves only the probe.
        if (claimed_.size() < max_heard_senders && claimed_.insert(pair).second) {
            claims_.push_back(claim);
            news = true;
        }
    }
    if (news && news_) {
        const std::uint64_t one = 1;
        if (write(news_.get(), &one, sizeof one) != static_cast<ssize_t>(sizeof one)) {
            // The counter is full (nobody took the news for 2^64 frames): readable still.
        }
    }
}

// Replaces the whole set; claims already queued stay queued even if their pair is now known.
void arp_listener::set_known(std::set<std::pair<mac_address, std::uint32_t>> known) {
    std::lock_guard<std::mutex> lock(mutex_);
    known_ = std::move(known);
}

std::vector<arp_claim> arp_listener::take_claims() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::uint64_t count = 0;
    // Reading sets the counter back to zero. It happens under the same lock as emptying the queue,
    // so a claim that comes later signals again and none waits unannounced.
    if (news_ && read(news_.get(), &count, sizeof count) < 0) {
        // EAGAIN: nothing counted since the last take.
    }
    std::vector<arp_claim> taken = std::move(claims_);
    // A moved-from vector has no specified content, so it is cleared explicitly; clearing claimed_
    // lets the same pairs be reported again.
    claims_.clear();
    claimed_.clear();
    return taken;
}

std::uint64_t arp_listener::mark() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return frames_;
}

bool arp_listener::answered_since(const mac_address &mac, std::uint32_t ip,
                                  std::uint64_t since) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = answers_to_router_.find({mac, ip});
    // Strictly greater, because a frame numbered `since` was already counted when the mark was
    // taken.
    return found != answers_to_router_.end() && found->second > since;
}

std::vector<std::uint32_t> arp_listener::heard_since(std::size_t &seen) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::uint32_t> news;
    if (seen < arrivals_.size())
        news.assign(arrivals_.begin() + static_cast<std::ptrdiff_t>(seen), arrivals_.end());
    // With `seen` 2 and five arrivals, the last three are returned and `seen` becomes 5. A
    // position left over from before forget is pulled back to the present size.
    seen = arrivals_.size();
    return news;
}

void arp_listener::wait_for_news(std::size_t seen,
                                 std::chrono::steady_clock::time_point deadline) const {
    std::unique_lock<std::mutex> lock(mutex_);
    // The condition is checked before sleeping, so an arrival that came before the call returns at
    // once. News and a passed deadline look the same here; heard_since tells them apart.
    changed_.wait_until(lock, deadline, [&] { return arrivals_.size() > seen; });
}

bool arp_listener::heard(std::uint32_t ip) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return heard_.count(ip) != 0;
}

// Returns a copy made under the lock, so the caller can go through it while the thread goes on
// hearing.
std::vector<arp_answer> arp_listener::answers() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<arp_answer> list;
    for (const auto &[mac, ip] : answers_) list.push_back({mac, ip});
    return list;
}

}  // namespace detector
