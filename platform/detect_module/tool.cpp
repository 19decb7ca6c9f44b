// SPDX-License-Identifier: MIT
// detect_module: sets up and inspects the detection module stand-in (state.h), as the module's
// own sources of ARP and user-agent data would on a router.
//
//   detect_module status                  "loaded" or "not loaded" (exit 0 or 1)
//   detect_module flags                   "arp_monitor=N" and "arp_debug=N", the flags last given
//   detect_module requests                "NAME=N" per request: how often it was answered
//   detect_module arp add MAC IP IFNAME   appends an entry (the same MAC may come twice)
//   detect_module arp load                replaces the table with stdin's lines "MAC IP IFNAME"
//   detect_module arp count N             sets the count field alone (a module that misreports)
//   detect_module arp clear | arp list
//   detect_module ua add MAC AGENT        appends an entry (AGENT one argument, < 128 bytes)
//   detect_module ua load                 replaces the table with stdin's lines "MAC AGENT..."
//   detect_module ua clear | ua list
//
// Every command but status needs the module loaded (its tables live only as long as it is).
#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "state.h"

namespace {

using detect_module::state;

int usage() {
    std::fprintf(stderr,
                 "usage: detect_module status | flags | requests\n"
                 "       detect_module arp add MAC IP IFNAME | arp load | arp count N | arp clear "
                 "| arp list\n"
                 "       detect_module ua add MAC AGENT | ua load | ua clear | ua list\n");
    return 2;
}

bool parse_mac(const std::string &text, unsigned char *mac) {
    unsigned octets[6];
    char end;
    if (std::sscanf(text.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x%c", &octets[0], &octets[1], &octets[2],
                    &octets[3], &octets[4], &octets[5], &end) != 6)
        return false;
    for (int i = 0; i < 6; ++i) mac[i] = static_cast<unsigned char>(octets[i]);
    return true;
}

std::string mac_text(const unsigned char *mac) {
    char text[18];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2],
                  mac[3], mac[4], mac[5]);
    return text;
}

bool parse_ipv4(const std::string &text, std::uint32_t &host_order) {
    in_addr address{};
    if (inet_pton(AF_INET, text.c_str(), &address) != 1) return false;
    host_order = ntohl(address.s_addr);
    return true;
}

std::string ipv4_text(std::uint32_t host_order) {
    in_addr address{htonl(host_order)};
    char text[INET_ADDRSTRLEN];
    return inet_ntop(AF_INET, &address, text, sizeof text);
}

// False, with a message, when the entry does not fit or does not parse.
bool add_arp(br_arp_table &table, const std::string &mac, const std::string &ip,
             const std::string &ifname) {
    if (table.count < 0 || table.count >= BR_ARP_TABLE_MAX) {
        std::fprintf(stderr, "detect_module: ARP table full\n");
        return false;
    }
    br_arp_entry entry{};
    if (!parse_mac(mac, entry.mac) || !parse_ipv4(ip, entry.ip) ||
        ifname.size() >= sizeof entry.ifname) {
        std::fprintf(stderr, "detect_module: bad ARP entry: %s %s %s\n", mac.c_str(), ip.c_str(),
                     ifname.c_str());
        return false;
    }
    std::memcpy(entry.ifname, ifname.data(), ifname.size());
    table.entries[table.count++] = entry;
    return true;
}

bool add_user_agent(br_user_agent_table &table, const std::string &mac, const std::string &agent) {
    if (table.count < 0 || table.count >= BR_USER_AGENT_TABLE_MAX) {
        std::fprintf(stderr, "detect_module: user-agent table full\n");
        return false;
    }
    br_user_agent_entry entry{};
    if (!parse_mac(mac, entry.mac) || agent.size() >= sizeof entry.user_agent) {
        std::fprintf(stderr, "detect_module: bad user-agent entry: %s %s\n", mac.c_str(),
                     agent.c_str());
        return false;
    }
    std::memcpy(entry.user_agent, agent.data(), agent.size());
    table.entries[table.count++] = entry;
    return true;
}

// The new table from standard input, built aside: a bad line leaves the module's table as it was.
template <typename Table, typename AddLine>
bool load(Table &table, AddLine &&add_line) {
    static Table loaded;
    loaded = Table{};
    char *buffer = nullptr;
    std::size_t size = 0;
    bool good = true;
    for (ssize_t n; good && (n = getline(&buffer, &size, stdin)) >= 0;) {
        std::string line(buffer, static_cast<std::size_t>(n));
        if (!line.empty() && line.back() == '\n') line.pop_back();
        if (!line.empty()) good = add_line(loaded, line);
    }
    std::free(buffer);
    if (good) table = loaded;
    return good;
}

// The blank-separated words of a line.
std::vector<std::string> words(const std::string &line) {
    std::vector<std::string> result;
    for (std::size_t at = 0; (at = line.find_first_not_of(" \t", at)) != std::string::npos;) {
        std::size_t end = line.find_first_of(" \t", at);
        result.push_back(line.substr(at, end - at));
        at = end;
    }
    return result;
}

int arp_command(state &module, const std::vector<std::string> &args) {
    br_arp_table &table = module.arp;
    const std::string &verb = args[0];
    if (verb == "add" && args.size() == 4) return add_arp(table, args[1], args[2], args[3]) ? 0 : 1;
    if (verb == "load" && args.size() == 1)
        return load(table,
                    [](br_arp_table &t, const std::string &line) {
                        std::vector<std::string> fields = words(line);
                        if (fields.size() == 3) return add_arp(t, fields[0], fields[1], fields[2]);
                        std::fprintf(stderr, "detect_module: bad ARP line: %s\n", line.c_str());
                        return false;
                    })
                   ? 0
                   : 1;
    if (verb == "count" && args.size() == 2) {
        table.count = static_cast<std::int32_t>(std::strtol(args[1].c_str(), nullptr, 10));
        return 0;
    }
    if (verb == "clear" && args.size() == 1) {
        table = br_arp_table{};
        return 0;
    }
    if (verb == "list" && args.size() == 1) {
        int count = table.count < 0                  ? 0
                    : table.count > BR_ARP_TABLE_MAX ? BR_ARP_TABLE_MAX
                                                     : table.count;
        for (int i = 0; i < count; ++i) {
            const br_arp_entry &entry = table.entries[i];
            std::printf("%s %s %.*s\n", mac_text(entry.mac).c_str(), ipv4_text(entry.ip).c_str(),
                        static_cast<int>(strnlen(entry.ifname, sizeof entry.ifname)), entry.ifname);
        }
        return 0;
    }
    return usage();
}

int user_agent_command(state &module, const std::vector<std::string> &args) {
    br_user_agent_table &table = module.user_agents;
    const std::string &verb = args[0];
    if (verb == "add" && args.size() == 3) return add_user_agent(table, args[1], args[2]) ? 0 : 1;
    if (verb == "load" && args.size() == 1)
        return load(table,
                    [](br_user_agent_table &t, const std::string &line) {
                        std::size_t blank = line.find(' ');
                        std::string mac = line.substr(0, blank);
                        std::string agent =
                            blank == std::string::npos ? "" : line.substr(blank + 1);
                        return add_user_agent(t, mac, agent);
                    })
                   ? 0
                   : 1;
    if (verb == "clear" && args.size() == 1) {
        table = br_user_agent_table{};
        return 0;
    }
    if (verb == "list" && args.size() == 1) {
        int count = table.count < 0                         ? 0
                    : table.count > BR_USER_AGENT_TABLE_MAX ? BR_USER_AGENT_TABLE_MAX
                                                            : table.count;
        for (int i = 0; i < count; ++i) {
            const br_user_agent_entry &entry = table.entries[i];
            std::printf("%s %.*s\n", mac_text(entry.mac).c_str(),
                        static_cast<int>(strnlen(entry.user_agent, sizeof entry.user_agent)),
                        entry.user_agent);
        }
        return 0;
    }
    return usage();
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) return usage();
    std::string command = argv[1];
    std::vector<std::string> args(argv + 2, argv + argc);
    if (command == "status" && args.empty()) {
        bool loaded = detect_module::loaded();
        std::printf("%s\n", loaded ? "loaded" : "not loaded");
        return loaded ? 0 : 1;
    }
    detect_module::mapped_state mapped;
    if (mapped.error()) {
        std::fprintf(
            stderr, "detect_module: %s\n",
            mapped.error() == ENODEV ? "module not loaded" : std::strerror(mapped.error()));
        return 1;
    }
    state &module = *mapped.get();
    if (command == "flags" && args.empty()) {
        std::printf("arp_monitor=%d\narp_debug=%d\n", module.arp_monitor, module.arp_debug);
        return 0;
    }
    if (command == "requests" && args.empty()) {
        for (unsigned kind = 0; kind < detect_module::request_kinds; ++kind)
            std::printf("%s=%u\n", detect_module::request_names[kind], module.requests[kind]);
        return 0;
    }
    if (command == "arp" && !args.empty()) return arp_command(module, args);
    if (command == "ua" && !args.empty()) return user_agent_command(module, args);
    return usage();
}
