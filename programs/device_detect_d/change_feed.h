// SPDX-License-Identifier: MIT
// The changes the detector makes, for whoever shows them as they happen (fwctl watch): a unix
// socket of its own in its private directory, one message per change.
//
// The detector never waits for a reader: a message goes to each reader with a send that does not
// block, and a reader whose socket is full is dropped (it sees the end and can connect again).
// Readers are local processes of the detector's own user (root) only: the socket has mode 0600,
// and each peer's credentials are checked when it connects.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "change_socket.h"
#include "common/handle.h"
#include "device.h"

namespace detector {

inline constexpr const char *change_socket_path = change_socket::path;
// Readers at once; one more is refused.
inline constexpr std::size_t max_change_readers = 8;

// One change: "joined MAC IP", "moved MAC OLD NEW", "replaced MAC IP BY-MAC",
// "conflict IP MAC MAC...", "left MAC IP". MACs and addresses as device.h writes them; nothing
// else (no LAN names) goes on the socket.
struct change_event {
    enum class kind { joined, moved, replaced, conflict, left } what = kind::joined;
    std::vector<mac_address> macs;
    std::vector<std::uint32_t> addresses;  // host order
};

std::string change_message(const change_event &event);

class change_feed {
public:
    // Listens at `path` (an older socket there is replaced); without it, nobody hears changes.
    explicit change_feed(const std::string &path = change_socket_path);
    ~change_feed();
    change_feed(const change_feed &) = delete;
    change_feed &operator=(const change_feed &) = delete;

    // The listening socket, to poll for readers that connect; -1 when there is none.
    int fd() const { return listening_.get(); }
    // Takes the readers waiting to connect (refusing other users' and those beyond the limit).
    void accept_readers();
    // Sends the change to every reader, without waiting for any.
    void send(const change_event &event);

private:
    std::string path_;
    fw::unique_fd listening_;
    std::vector<fw::unique_fd> readers_;
};

}  // namespace detector
