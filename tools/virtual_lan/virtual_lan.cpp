// SPDX-License-Identifier: MIT
#include "virtual_lan.h"

#include <arpa/inet.h>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

namespace fwlan {
namespace {

void quiet(const std::string &command) {
    int status = std::system((command + " 2>/dev/null").c_str());
    (void)status;
}

// The first line of a sysfs file, "" when it cannot be read.
std::string sysfs_value(const std::string &path) {
    char text[64] = "";
    if (FILE *file = std::fopen(path.c_str(), "r")) {
        if (!std::fgets(text, sizeof text, file)) text[0] = '\0';
        std::fclose(file);
    }
    text[std::strcspn(text, "\n")] = '\0';
    return text;
}

// A new port forwards, and the bridge has carrier, a moment after "ip link set ... up": frames
// sent before that are dropped, so a host is ready only once both are so (2 s at most).
bool wait_until_forwarding(const std::string &bridge, const std::string &port) {
    for (int waited_ms = 0; waited_ms < 2000; ++waited_ms) {
        if (sysfs_value("/sys/class/net/" + bridge + "/carrier") == "1" &&
            sysfs_value("/sys/class/net/" + port + "/brport/state") == "3")
            return true;
        usleep(1000);
    }
    std::fprintf(stderr, "virtual_lan: %s did not start forwarding on %s\n", port.c_str(),
                 bridge.c_str());
    return false;
}

}  // namespace

bool virtual_lan::run(const std::string &command) {
    int status = std::system(command.c_str());
    if (status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
    std::fprintf(stderr, "virtual_lan: failed: %s\n", command.c_str());
    return false;
}

bool virtual_lan::step(const std::string &command) {
    bool done = run(command);
    ready_ = ready_ && done;
    return done;
}

virtual_lan::virtual_lan(const std::string &router_address, const std::string &router_mac,
                         const std::string &bridge)
    : bridge_(bridge) {
    step("ip link add " + bridge_ + " address " + router_mac + " type bridge");
    step("ip addr add " + router_address + " dev " + bridge_);
    step("ip link set " + bridge_ + " up");
}

virtual_lan::~virtual_lan() {
    // Inside the sandbox all of this goes with the namespace; a longer-lived caller (the demo, a
    // benchmark run by hand) gets its machine back as it was.
    // Each port first: a namespace goes in the background, and its link with it, so a LAN made
    // right after could still meet the old names.
    while (!loss_tables_.empty()) {
        const std::string table = *loss_tables_.begin();  // a copy: dropping it erases the entry
        drop_loss_table(table);
    }
    for (const std::string &host : hosts_) {
        quiet("ip link delete v-" + host);
        quiet("ip netns delete " + host);
    }
    quiet("ip link delete " + bridge_);
}

bool virtual_lan::add_host(const std::string &name, const std::string &mac,
                           const std::string &address) {
    const std::string port = "v-" + name;
    bool done = step("ip netns add " + name);
    if (done) hosts_.push_back(name);
    done = done && step("ip link add " + port + " type veth peer name eth0 netns " + name) &&
           step("ip link set " + port + " master " + bridge_ + " up") &&
           step("ip -n " + name + " link set eth0 address " + mac) &&
           step("ip -n " + name + " addr add " + address + " dev eth0") &&
           step("ip -n " + name + " link set eth0 up") && step("ip -n " + name + " link set lo up");
    if (done && !wait_until_forwarding(bridge_, port)) ready_ = done = false;
    return done;
}

bool virtual_lan::set_neighbour(const std::string &ip, const std::string &mac,
                                const std::string &state) {
    return step("ip neigh replace " + ip + " lladdr " + mac + " dev " + bridge_ + " nud " + state);
}

bool virtual_lan::set_link(bool up) {
    return step("ip link set " + bridge_ + (up ? " up" : " down"));
}

bool virtual_lan::set_host_link(const std::string &name, bool up) {
    return step("ip link set v-" + name + (up ? " up" : " down"));
}

bool virtual_lan::add_host_address(const std::string &name, const std::string &address) {
    return step("ip -n " + name + " addr add " + address + " dev eth0");
}

bool virtual_lan::set_host_address(const std::string &name, const std::string &address) {
    return step("ip -n " + name + " addr flush dev eth0") &&
           step("ip -n " + name + " addr add " + address + " dev eth0");
}

bool virtual_lan::probe_address(const std::string &name, const std::string &ip) {
    // -D exits 1 when somebody answers: that is news for the caller, not a failed step.
    quiet("ip netns exec " + name + " busybox arping -q -D -c 1 -w 1 -I eth0 " + ip);
    return true;
}

bool virtual_lan::announce_address(const std::string &name, const std::string &ip) {
    return step("ip netns exec " + name + " busybox arping -q -U -c 1 -w 1 -I eth0 " + ip);
}

// A table of the bridge family per host (and one for the whole LAN): the host's loss is set and
// restored by replacing or deleting its table alone. Frames the router sends towards a port pass
// the output hook, frames of other hosts the forward hook.
bool virtual_lan::set_loss_rule(const std::string &table, const std::string &ports,
                                const std::string &match) {
    drop_loss_table(table);
    std::string script = "table bridge " + table + " {\n";
    for (const char *hook : {"output", "forward"})
        script += std::string("  chain ") + hook + " { type filter hook " + hook +
                  " priority 0; policy accept; oifname \"" + ports + "\" " + match + " drop; }\n";
    script += "}\n";
    loss_tables_.insert(table);
    return step("nft -f - <<'NFT'\n" + script + "NFT");
}

bool virtual_lan::drop_loss_table(const std::string &table) {
    if (loss_tables_.erase(table)) quiet("nft delete table bridge " + table);
    return true;
}

namespace {

std::string loss_table(const std::string &name) {
    std::string table = "loss_";
    for (char c : name) table += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return table;
}

std::string share(int percent) {
    return percent >= 100 ? ""
                          : "numgen random mod 100 < " + std::to_string(percent < 0 ? 0 : percent);
}

}  // namespace

bool virtual_lan::set_host_loss(const std::string &name, int percent) {
    return set_loss_rule(loss_table(name), "v-" + name, share(percent));
}

bool virtual_lan::set_lan_loss(int percent) {
    return set_loss_rule("loss_lan", "v-*", share(percent));
}

bool virtual_lan::set_request_loss(const std::string &name, const std::string &ip, int one_in) {
    // The counter counts only the requests for `ip`: the rule stops at the first mismatch.
    return set_loss_rule(loss_table(name), "v-" + name,
                         "arp operation request arp daddr ip " + ip + " numgen inc mod " +
                             std::to_string(one_in) + " != " + std::to_string(one_in - 1));
}

bool virtual_lan::restore_host(const std::string &name) {
    return drop_loss_table(loss_table(name));
}

bool virtual_lan::restore_lan() { return drop_loss_table("loss_lan"); }

std::string lease_record(const lease &entry) {
    std::string record(88, '\0');
    unsigned mac[6] = {};
    std::sscanf(entry.mac.c_str(), "%x:%x:%x:%x:%x:%x", &mac[0], &mac[1], &mac[2], &mac[3], &mac[4],
                &mac[5]);
    for (int i = 0; i < 6; ++i) record[i] = static_cast<char>(mac[i]);
    in_addr address{};
    inet_pton(AF_INET, entry.ip.c_str(), &address);
    std::memcpy(&record[16], &address.s_addr, 4);
    std::memcpy(&record[24], entry.hostname.data(),
                entry.hostname.size() < 64 ? entry.hostname.size() : 64);
    return record;
}

std::string lease_file(const std::vector<lease> &leases) {
    std::string content;
    for (const lease &entry : leases) content += lease_record(entry);
    return content;
}

}  // namespace fwlan
