// device_detect_d: a stand-in for the firmware's LAN detection daemon, as far as the scan
// handshake needs one. It waits for SIGUSR1; each one is a scan: it publishes an attached-device
// table with the library's whole-table write, then marks the scan done with
// shared_br_device_detect_set_scan_result (0 when published, -1 when not). SIGTERM (killall),
// SIGINT and SIGHUP end it.
//
// The scan "finds" the devices listed in /tmp/device_detect_d/devices, read afresh for every
// scan: one device per line, tab-separated columns
//   MAC  IP  connInterface  connection  name  type  model
// (trailing columns may be left out; empty lines and lines starting with "#" are skipped; a line
// whose MAC or IP does not parse is skipped). A missing file is a LAN without devices.
//
// It creates /tmp/device_detect (the scan-done marker's directory) and, once it is ready for
// requests, writes its pid to /tmp/device_detect_d/pid; the file is removed when it ends.
// It uses only the library's public interface.
#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "fwshared.h"

namespace {

constexpr const char *marker_dir = "/tmp/device_detect";
constexpr const char *own_dir = "/tmp/device_detect_d";
constexpr const char *devices_path = "/tmp/device_detect_d/devices";
constexpr const char *pid_path = "/tmp/device_detect_d/pid";

std::vector<std::string> split_tabs(const std::string &line) {
    std::vector<std::string> columns;
    size_t start = 0;
    for (;;) {
        size_t tab = line.find('\t', start);
        columns.push_back(line.substr(start, tab == std::string::npos ? tab : tab - start));
        if (tab == std::string::npos) return columns;
        start = tab + 1;
    }
}

void copy_text(char *field, size_t width, const std::string &text) {
    std::strncpy(field, text.c_str(), width - 1);
    field[width - 1] = '\0';
}

bool parse_device(const std::string &line, br_device_info &device) {
    std::vector<std::string> columns = split_tabs(line);
    columns.resize(7);
    unsigned m[6];
    char extra;
    if (std::sscanf(columns[0].c_str(), "%2x:%2x:%2x:%2x:%2x:%2x%c", &m[0], &m[1], &m[2], &m[3],
                    &m[4], &m[5], &extra) != 6)
        return false;
    in_addr address{};
    if (inet_pton(AF_INET, columns[1].c_str(), &address) != 1) return false;
    for (int i = 0; i < 6; ++i) device.mac[i] = static_cast<unsigned char>(m[i]);
    device.ip = ntohl(address.s_addr);
    copy_text(device.connInterface, sizeof device.connInterface, columns[2]);
    copy_text(device.connection, sizeof device.connection, columns[3]);
    copy_text(device.name, sizeof device.name, columns[4]);
    copy_text(device.type, sizeof device.type, columns[5]);
    copy_text(device.model, sizeof device.model, columns[6]);
    return true;
}

void read_devices(br_device_info_table &table) {
    FILE *file = std::fopen(devices_path, "r");
    if (!file) return;
    char buffer[1024];
    while (table.count < BR_DEVICE_INFO_MAX && std::fgets(buffer, sizeof buffer, file)) {
        std::string line(buffer);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        br_device_info &device = table.devices[table.count];
        if (!parse_device(line, device)) {
            device = br_device_info{};
            continue;
        }
        device.entry_no = table.count;
        ++table.count;
    }
    std::fclose(file);
}

void scan() {
    struct free_deleter {
        void operator()(void *p) const { std::free(p); }
    };
    std::unique_ptr<br_device_info_table, free_deleter> table(
        static_cast<br_device_info_table *>(std::calloc(1, sizeof(br_device_info_table))));
    int result = -1;
    if (table) {
        read_devices(*table);
        result = shared_br_device_detect_write_device_info_table_to_shared_momory(table.get());
    }
    shared_br_device_detect_set_scan_result(result == 0 ? 0 : -1);
}

void write_pid_file() {
    std::string temporary = std::string(pid_path) + ".new";
    FILE *file = std::fopen(temporary.c_str(), "w");
    if (!file) return;
    std::fprintf(file, "%ld\n", static_cast<long>(getpid()));
    std::fclose(file);
    std::rename(temporary.c_str(), pid_path);
}

}  // namespace

int main() {
    // Blocked before anything else: a request must never find the default action (termination).
    sigset_t signals;
    sigemptyset(&signals);
    for (int signal_number : {SIGUSR1, SIGTERM, SIGINT, SIGHUP}) sigaddset(&signals, signal_number);
    sigprocmask(SIG_BLOCK, &signals, nullptr);

    mkdir(marker_dir, 0755);
    mkdir(own_dir, 0755);
    write_pid_file();
    for (;;) {
        int signal_number = sigwaitinfo(&signals, nullptr);
        if (signal_number == SIGUSR1) {
            scan();
        } else if (signal_number > 0) {
            unlink(pid_path);
            return 0;
        }
    }
}
