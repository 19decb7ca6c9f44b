// SPDX-License-Identifier: MIT
// fwctl watch [--json]: the detector's changes as it makes them, one line each.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include "address_text.h"
#include "change_socket.h"
#include "cli.h"
#include "common/address.h"
#include "common/handle.h"
#include "common/json.h"

namespace fwctl {
namespace {

// A field of a message, checked and written again in our own form: what reaches the output is
// never the peer's bytes.
bool canonical_mac(const std::string &text, std::string &out) {
    // out is written only when the text parses, and then from the six parsed bytes, so the result
    // has one form whatever form came in.
    std::uint8_t mac[6];
    if (!fw::parse_mac(text.c_str(), mac)) return false;
    out = programs::mac_text(mac);
    return true;
}

bool canonical_ip(const std::string &text, std::string &out) {
    std::uint32_t ip = 0;
    if (!fw::parse_ipv4(text.c_str(), &ip)) return false;
    out = programs::ipv4_text(ip);
    return true;
}

struct change {
    std::string kind;
    std::vector<std::string> fields;  // checked, in the message's order
};

// The fields each kind has: 'm' a MAC, 'i' an address; a conflict's MACs repeat.
const char *shape_of(const std::string &kind) {
    if (kind == "joined" || kind == "left") return "mi";
    if (kind == "moved") return "mii";
    if (kind == "replaced") return "mim";
    // The shape is also the least a message needs: a conflict takes one address and at least two
    // MACs, as fields 0, 1 and 2, and may go on from there.
    if (kind == "conflict") return "imm";
    return nullptr;
}

bool parse_change(const std::string &message, change &out) {
    std::istringstream words(message);
    // Fails on an empty or all-blank message, which leaves no kind to look up.
    if (!(words >> out.kind)) return false;
    const char *shape_text = shape_of(out.kind);
    if (!shape_text) return false;
    const std::string shape = shape_text;
    std::string word;
    // For moved with a MAC and two addresses the shape is mii, so word 0 goes through
    // canonical_mac and words 1 and 2 through canonical_ip, and a fourth word is refused. A
    // conflict's fourth word is at 3, past the end of imm, and is read as one more MAC.
    for (std::size_t at = 0; words >> word; ++at) {
        // Past its shape only a conflict goes on, with more MACs.
        if (at >= shape.size() && out.kind != "conflict") return false;
        const char type = at < shape.size() ? shape[at] : 'm';
        std::string field;
        if (!(type == 'm' ? canonical_mac(word, field) : canonical_ip(word, field))) return false;
        // Appended without a reset, so out has to come in empty; run makes a new change for each
        // message.
        out.fields.push_back(field);
    }
    // Refuses a message cut short, such as joined with a MAC but no address (1 field of 2).
    // text_line and json_line index the fields without a check of their own and depend on this.
    return out.fields.size() >= shape.size();
}

std::string text_line(const change &event) {
    const std::vector<std::string> &f = event.fields;
    if (event.kind == "moved") return "moved " + f[0] + " " + f[1] + " -> " + f[2];
    if (event.kind == "replaced") return "replaced " + f[0] + " " + f[1] + " by " + f[2];
    // joined, left and conflict print their fields just as they came, with a space before each.
    std::string line = event.kind;
    for (const std::string &field : f) line += " " + field;
    return line;
}

std::string json_line(const change &event) {
    fw::unique_json object(cJSON_CreateObject());
    if (!object) return "";
    const std::vector<std::string> &f = event.fields;
    auto add = [&](const char *name, const std::string &value) {
        cJSON_AddStringToObject(object.get(), name, value.c_str());
    };
    add("event", event.kind);
    if (event.kind == "conflict") {
        // A conflict has its address first and its MACs from index 1 on; in the other kinds field
        // 0 is the MAC.
        add("ip", f[0]);
        // The array belongs to object as soon as it is added, so freeing object frees it too. A
        // null from a failed allocation skips the loop.
        cJSON *macs = cJSON_AddArrayToObject(object.get(), "macs");
        for (std::size_t i = 1; i < f.size() && macs; ++i)
            cJSON_AddItemToArray(macs, cJSON_CreateString(f[i].c_str()));
    } else {
        add("mac", f[0]);
        if (event.kind == "moved") {
            add("from", f[1]);
            add("to", f[2]);
        } else {
            add("ip", f[1]);
            if (event.kind == "replaced") add("by", f[2]);
        }
    }
    fw::unique_json_text text(cJSON_PrintUnformatted(object.get()));
    return text ? text.get() : "";
}

// Connected to the detector's socket; the reason in `why` when not. A socket whose other end is
// another user's process is not the detector's.
fw::unique_fd connect_to_detector(std::string &why) {
    // SOCK_SEQPACKET keeps message boundaries, so a recv in run gives one message and the stream
    // needs no splitting at newlines.
    fw::unique_fd fd(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copies at most one byte less than the field holds; address starts zeroed, so the path ends
    // in a null byte.
    std::strncpy(address.sun_path, change_socket::path, sizeof address.sun_path - 1);
    if (!fd || connect(fd.get(), reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        // errno is read before the return closes fd, which could change it. If socket failed,
        // connect is not tried and the reason is socket's.
        why = std::strerror(errno);
        return {};
    }
    ucred peer{};
    socklen_t length = sizeof peer;
    if (getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 ||
        (peer.uid != 0 && peer.uid != geteuid())) {
        why = "its owner is another user";
        return {};
    }
    return fd;
}

int run(const std::vector<std::string> &args) {
    arguments parsed = parse_arguments(args, {}, {"json"});
    if (int done = check_arguments("watch", parsed, 0, 0); done >= 0) return done;
    std::string why;
    fw::unique_fd detector = connect_to_detector(why);
    if (!detector)
        return fail(exit_failed, "cannot reach the detector at %s: %s (is it running?)",
                    change_socket::path, why.c_str());
    const bool json = parsed.has("json");
    std::vector<char> buffer(change_socket::max_message + 1);
    for (;;) {
        const ssize_t length = recv(detector.get(), buffer.data(), buffer.size() - 1, 0);
        if (length < 0 && errno == EINTR) continue;
        if (length <= 0) {
            // The detector stopped, or dropped a reader that did not keep up.
            return fail(exit_failed, "the detector closed the change socket");
        }
        change event;
        if (!parse_change(std::string(buffer.data(), static_cast<std::size_t>(length)), event)) {
            // Goes to standard error, so that standard output has lines for changes only and a
            // JSON reader does not meet this text.
            std::fprintf(stderr, "fwctl: a message that is no change was left out\n");
            continue;
        }
        const std::string line = json ? json_line(event) : text_line(event);
        std::printf("%s\n", line.c_str());
        // Output to a pipe or file is otherwise held back until a buffer fills, and the changes
        // would not show as they happen.
        std::fflush(stdout);
    }
}

}  // namespace

extern const command watch_command = {
    "watch", "print the detector's changes as they happen",
    "usage: fwctl watch [--json]\n"
    "Prints a line for each change the running detector makes, the moment it makes it, until it\n"
    "stops:\n"
    "  joined MAC IP             a device is attached\n"
    "  moved MAC OLD -> NEW      an attached device uses another address\n"
    "  replaced MAC IP by MAC    a new device took the address, the old one did not answer\n"
    "  conflict IP MAC MAC...    several devices answer for one address (both records marked)\n"
    "  left MAC IP               no answer in the set number of passes\n"
    "With --json each line is a JSON object: {\"event\", \"mac\", \"ip\"}, moved with \"from\" and\n"
    "\"to\", replaced with \"by\", conflict with \"ip\" and \"macs\".\n"
    "Only root (the detector's user) may watch. A reader that does not keep up is dropped rather\n"
    "than slowing the detector.\n"
    "Exit status: 1 the detector cannot be reached or closed the socket, 2 wrong arguments.\n",
    run};

}  // namespace fwctl
