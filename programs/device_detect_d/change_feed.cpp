// SPDX-License-Identifier: MIT
#include "change_feed.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace detector {
namespace {

// Turns detector changes into one-line texts and hands them to local readers over a unix socket.
// The constructor sets the socket up and leaves listening_ empty if a step fails, after which
// accept_readers does nothing and send finds no readers. send first takes in whoever is waiting,
// then formats the event once and writes it to each reader in turn.
const char *kind_name(change_event::kind what) {
    switch (what) {
    case change_event::kind::joined: return "joined";
    case change_event::kind::moved: return "moved";
    case change_event::kind::replaced: return "replaced";
    case change_event::kind::conflict: return "conflict";
    case change_event::kind::left: return "left";
    }
    return "?";
}

}  // namespace

std::string change_message(const change_event &event) {
    std::string text = kind_name(event.what);
    auto add = [&](const std::string &field) {
        text.push_back(' ');
        text.append(field);
    };
    // Each kind's order: a conflict names its address first, the others their MAC.
    const bool address_first = event.what == change_event::kind::conflict;
    // The index is shared by both steps below. Replaced with MACs A and B gives "replaced A IP B";
    // for a conflict it stays 0, so the MACs all follow the address.
    std::size_t mac = 0;
    if (!address_first && !event.macs.empty()) add(mac_text(event.macs[mac++]));
    for (std::uint32_t ip : event.addresses) add(ipv4_text(ip));
    for (; mac < event.macs.size(); ++mac) add(mac_text(event.macs[mac]));
    return text;
}

change_feed::change_feed(const std::string &path) : path_(path) {
    sockaddr_un address{};
    // The path must leave room for its terminating null, which the copy below includes.
    if (path.size() >= sizeof address.sun_path) return;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    fw::unique_fd listening(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!listening) return;
    // bind fails when the file already exists, as after a run that ended without the destructor.
    unlink(path.c_str());
    // Made with no rights for anyone else from the start: no moment where another user connects.
    const mode_t old_mask = umask(0177);
    const bool bound =
        bind(listening.get(), reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    // The umask belongs to the whole process, so it is put back before the early return below.
    umask(old_mask);
    if (!bound || listen(listening.get(), static_cast<int>(max_change_readers)) != 0) return;
    // Set only once listening has succeeded, so the destructor never removes a path this object
    // did not bind.
    listening_ = std::move(listening);
}

change_feed::~change_feed() {
    if (listening_) unlink(path_.c_str());
}

void change_feed::accept_readers() {
    if (!listening_) return;
    for (;;) {
        fw::unique_fd reader(accept4(listening_.get(), nullptr, nullptr,
                                     SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!reader) return;  // none waiting (EAGAIN), or a reader that gave up already
        ucred peer{};
        socklen_t length = sizeof peer;
        const bool own_user =
            getsockopt(reader.get(), SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 &&
            (peer.uid == geteuid() || peer.uid == 0);
        // A reader not kept is closed when `reader` leaves scope, and the loop goes on to the next
        // one waiting.
        if (own_user && readers_.size() < max_change_readers) readers_.push_back(std::move(reader));
    }
}

void change_feed::send(const change_event &event) {
    accept_readers();
    if (readers_.empty()) return;
    const std::string message = change_message(event);
    for (auto reader = readers_.begin(); reader != readers_.end();) {
        // MSG_NOSIGNAL makes a closed peer an error return instead of a SIGPIPE, which by default
        // would end the process.
        const ssize_t sent =
            ::send(reader->get(), message.data(), message.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        // Full (a reader that does not keep up) or gone: dropped, never waited for.
        if (sent != static_cast<ssize_t>(message.size()))
            reader = readers_.erase(reader);
        else
            ++reader;
    }
}

}  // namespace detector
