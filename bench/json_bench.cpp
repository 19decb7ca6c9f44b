// SPDX-License-Identifier: MIT
// The JSON export of a full attached-device table (256 devices) against the same document built
// and printed with cJSON directly and written the same way.
//
// The floor: cJSON_CreateObject/CreateString/CreateNumber/AddItemToObject for every member, the
// addresses formatted with snprintf, cJSON_Print, then the file replaced in one step as the export
// does it: a new temporary file beside it (O_CREAT | O_EXCL), one write, close, rename over the old
// one; then cJSON_free and cJSON_Delete. It leaves out what the export adds around that: the lstat
// of the old file and the fchmod that keeps its permission bits, the bounded copies of fields that
// need not hold a terminator and their UTF-8 check, the unnamed temporary (O_TMPFILE, then linkat)
// and the look through the directory for temporaries that killed exports left. Both write a file of
// the same directory on the sandbox's /tmp (tmpfs), and the floor's document is checked to be the
// export's, byte for byte. Goal: at most 1.10 times the floor.
#include <cjson/cJSON.h>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "bench.h"
#include "fwshared.h"
#include "tables.h"

namespace {

constexpr const char *export_path = "/tmp/bench/devices.json";
constexpr const char *floor_path = "/tmp/bench/floor.json";
constexpr const char *floor_temporary = "/tmp/bench/floor.json.new";

void add_string(cJSON *object, const char *name, const char *text) {
    cJSON_AddItemToObject(object, name, cJSON_CreateString(text));
}

void add_mac(cJSON *object, const char *name, const unsigned char *mac) {
    char text[18];
    std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2],
                  mac[3], mac[4], mac[5]);
    add_string(object, name, text);
}

bool replace_file(const char *path, const char *text) {
    int fd = open(floor_temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    std::size_t size = std::strlen(text);
    bool written = write(fd, text, size) == static_cast<ssize_t>(size);
    written = close(fd) == 0 && written;
    if (written && rename(floor_temporary, path) == 0) return true;
    unlink(floor_temporary);
    return false;
}

bool floor_export(const br_device_info_table &table) {
    cJSON *document = cJSON_CreateObject();
    for (int i = 0; i < table.count; ++i) {
        const br_device_info &device = table.devices[i];
        cJSON *object = cJSON_CreateObject();
        char ip[16];
        std::snprintf(ip, sizeof ip, "%u.%u.%u.%u", device.ip >> 24, (device.ip >> 16) & 0xff,
                      (device.ip >> 8) & 0xff, device.ip & 0xff);
        add_string(object, "type", device.type);
        add_string(object, "model", device.model);
        add_string(object, "name", device.name);
        add_mac(object, "mac", device.mac);
        add_string(object, "ip", ip);
        add_string(object, "connection", device.connection);
        add_string(object, "connInterface", device.connInterface);
        add_string(object, "userAgent", device.userAgent);
        add_mac(object, "connAP", device.connAP);
        cJSON_AddItemToObject(object, "linkspeed", cJSON_CreateNumber(device.linkspeed));
        cJSON_AddItemToObject(object, "rssi", cJSON_CreateNumber(device.rssi));
        char name[13];
        const unsigned char *mac = device.mac;
        std::snprintf(name, sizeof name, "%02X%02X%02X%02X%02X%02X", mac[0], mac[1], mac[2], mac[3],
                      mac[4], mac[5]);
        cJSON_AddItemToObject(document, name, object);
    }
    char *text = cJSON_Print(document);
    bool written = text && replace_file(floor_path, text);
    cJSON_free(text);
    cJSON_Delete(document);
    return written;
}

std::string read_file(const char *path) {
    std::string content;
    FILE *file = std::fopen(path, "r");
    if (!file) return content;
    char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
        content.append(buffer, n);
    std::fclose(file);
    return content;
}

void BM_JsonExportFullTable(benchmark::State &state) {
    auto table = fwbench::full_attached_table();
    shared_br_device_detect_write_device_info_table_to_json(table.get(), export_path);
    bool floor_written = floor_export(*table);
    std::string exported = read_file(export_path);
    if (!fwbench::require(state,
                          floor_written && !exported.empty() && exported == read_file(floor_path),
                          "the floor's document is not the export's"))
        return;
    int failures = 0;
    fwbench::against_floor(
        state,
        [&] { shared_br_device_detect_write_device_info_table_to_json(table.get(), export_path); },
        [&] { failures += !floor_export(*table); });
    state.counters["bytes"] = static_cast<double>(exported.size());
    fwbench::require(state, failures == 0, "the floor could not write its file");
}

BENCHMARK(BM_JsonExportFullTable)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(1.0);

bool make_folder() { return fwbench::write_file("/tmp/bench/.keep", ""); }

}  // namespace

int main(int argc, char **argv) { return fwbench::run(argc, argv, make_folder); }
