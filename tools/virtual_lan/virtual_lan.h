// SPDX-License-Identifier: MIT
// A router's LAN inside the sandbox's network namespace: a bridge carrying the router's address,
// hosts that are network namespaces of their own on veth links to it (each a real kernel that
// answers ARP), neighbour entries in the router's ARP cache, and DHCP lease files.
//
// Only for use inside a network namespace that the caller made (the sandbox gives every test
// one). Addresses come from the documentation and benchmark ranges: 198.51.100.0/24,
// 203.0.113.0/24, 198.18.0.0/15.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace fwlan {

class virtual_lan {
public:
    // The bridge `bridge`, with MAC address `router_mac` and `router_address` ("a.b.c.d/len"), up.
    // It has a carrier only once a host is on it: until then the kernel drops what is sent on it
    // before any capture sees it.
    explicit virtual_lan(const std::string &router_address = "198.51.100.1/24",
                         const std::string &router_mac = "02:00:5e:00:01:01",
                         const std::string &bridge = "br0");
    ~virtual_lan();
    virtual_lan(const virtual_lan &) = delete;
    virtual_lan &operator=(const virtual_lan &) = delete;

    // Every step so far worked (a failed step prints its command on stderr).
    bool ready() const { return ready_; }
    const std::string &bridge() const { return bridge_; }

    // A host named `name` (at most 12 characters) with `mac` and `address` ("a.b.c.d/len") on
    // its "eth0", linked to the bridge.
    bool add_host(const std::string &name, const std::string &mac, const std::string &address);
    // A neighbour entry for `ip` on the bridge; "reachable" is a complete entry (flags 0x2 in
    // /proc/net/arp).
    bool set_neighbour(const std::string &ip, const std::string &mac,
                       const std::string &state = "reachable");
    // The bridge up or down (addresses and neighbour entries set while down stay).
    bool set_link(bool up);
    // A host's cable: its bridge port up or down (down: it hears and answers nothing).
    bool set_host_link(const std::string &name, bool up);
    // One more address ("a.b.c.d/len") on a host's eth0: it answers ARP for each with its one MAC.
    bool add_host_address(const std::string &name, const std::string &address);

    // The host moves to `address` ("a.b.c.d/len") alone: its others go.
    bool set_host_address(const std::string &name, const std::string &address);
    // What a device says when it takes an address (ip: "a.b.c.d"): an ARP probe from 0.0.0.0 for
    // it (is anybody there?), and the announcement (a request for it from it), as a DHCP client
    // or an address being configured sends them. BusyBox arping, in the host's namespace.
    bool probe_address(const std::string &name, const std::string &ip);
    bool announce_address(const std::string &name, const std::string &ip);

    // Frame loss towards hosts, by nftables rules on their bridge ports (the kernel has no
    // netem): `percent` of the frames towards a host are dropped at random, each on its own
    // (100: all of them; its answers still reach the router, it hears nothing). Replaces what
    // was set for that host.
    bool set_host_loss(const std::string &name, int percent);
    // The same for every host of the LAN (also those added later).
    bool set_lan_loss(int percent);
    // Of the ARP requests for `ip` towards a host, only every `one_in`th arrives (the first
    // `one_in` - 1 are lost, and so on): a loss that a test can count on.
    bool set_request_loss(const std::string &name, const std::string &ip, int one_in);
    // The host's port (or, without a name, every port) forwards everything again.
    bool restore_host(const std::string &name);
    bool restore_lan();

    // Runs a command line through the shell; true when it exits 0 (else it goes to stderr).
    static bool run(const std::string &command);

private:
    bool step(const std::string &command);
    // Replaces the loss table `table` with one whose chains drop what `match` matches towards the
    // ports `ports` (an nft interface name, "v-*" for all).
    bool set_loss_rule(const std::string &table, const std::string &ports,
                       const std::string &match);
    bool drop_loss_table(const std::string &table);

    std::string bridge_;
    std::vector<std::string> hosts_;
    std::set<std::string> loss_tables_;
    bool ready_ = true;
};

// One record of the DHCP server's lease file. The host name is taken as bytes, up to 64 of them:
// a name of 64 characters fills the field without a NUL.
struct lease {
    std::string mac;  // "02:00:00:00:00:01"
    std::string ip;   // "198.51.100.10"
    std::string hostname;
};

// The 88-byte record of a lease, and a lease file's content: such records back to back.
std::string lease_record(const lease &entry);
std::string lease_file(const std::vector<lease> &leases);

}  // namespace fwlan
