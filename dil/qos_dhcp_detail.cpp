// SPDX-License-Identifier: MIT
// A device's QoS summary from the QoS engine's report.
#include <cstring>
#include <string_view>

#include "common/files.h"
#include "common/text.h"
#include "dil/debug.h"
#include "dil/qos_dhcp_report.h"
#include "fwshared.h"

namespace {

using namespace fw::dil;

// The largest old type id.
constexpr int last_old_type_id = 51;

// N is deduced from the array, so the copy's limit follows the field's declared size.
template <std::size_t N>
void set_text(char (&field)[N], const char *line) {
    fw::copy_field_to_text(field, N, text_value(line));
}

// Compares only the key's length at the very start of the line. That keeps "trend_dev_type_id"
// from being taken for "dev_type_id", which a search within the line would do.
bool starts_with(const char *line, std::string_view key) {
    return std::strncmp(line, key.data(), key.size()) == 0;
}

void print_iqos_config_detail(const IqosDetail &detail) {
    DIL_LOG("==============================================\n");
    DIL_LOG("default_priority: %d\n", detail.default_priority);
    DIL_LOG("dev_type_id: %d\n", detail.dev_type_id);
    DIL_LOG("dev_type_name: %.*s\n", FW_FIELD(detail.dev_type_name));
    DIL_LOG("trend_dev_name: %.*s\n", FW_FIELD(detail.trend_dev_name));
    DIL_LOG("trend_dev_type_id: %d\n", detail.trend_dev_type_id);
    DIL_LOG("trend_dev_type_name: %.*s\n", FW_FIELD(detail.trend_dev_type_name));
    DIL_LOG("app_count: %d\n", detail.app_count);
    DIL_LOG("total_diff_down_byte: %f\n", detail.total_diff_down_byte);
    DIL_LOG("total_diff_up_byte: %f\n", detail.total_diff_up_byte);
    DIL_LOG("total_diff_traffic: %f\n", detail.total_diff_traffic);
}

// Stores the value of a summary line; true for the block's last line.
bool read_summary_line(IqosDetail &detail, const char *line) {
    if (starts_with(line, "default_priority")) {
        // The number is the line's third token: "default_priority : 3" stores 3, and a line
        // without that token stores 0.
        detail.default_priority = integer_value(line);
    } else if (starts_with(line, "dev_type_id")) {
        int id = integer_value(line);
        // Ids 0 to 51 are kept; 52 or -1 is logged and stored as 0.
        if (id > last_old_type_id || id < 0) {
            DEBUG_INFO("[%s][%d]device type[%d] out of range!\n", "libDAL_dil_getIQoSDetailBymac",
                       __LINE__, id);
            id = 0;
        }
        detail.dev_type_id = id;
    } else if (starts_with(line, "dev_type_name")) {
        set_text(detail.dev_type_name, line);
    } else if (starts_with(line, "trend_dev_name")) {
        set_text(detail.trend_dev_name, line);
    } else if (starts_with(line, "trend_dev_type_id")) {
        // The text value starts right after the second token, and read_integer skips the white
        // space before the digits: "trend_dev_type_id : 12" gives " 12" and then 12. Unlike
        // dev_type_id, this id isn't checked against a range.
        detail.trend_dev_type_id = read_integer(text_value(line));
    } else if (starts_with(line, "trend_dev_type_name")) {
        set_text(detail.trend_dev_type_name, line);
    } else if (starts_with(line, "app_count")) {
        detail.app_count = integer_value(line);
    } else if (starts_with(line, "total_diff_down_byte")) {
        detail.total_diff_down_byte = real_value(line);
    } else if (starts_with(line, "total_diff_up_byte")) {
        detail.total_diff_up_byte = real_value(line);
    } else if (starts_with(line, "total_diff_traffic")) {
        detail.total_diff_traffic = real_value(line);
        // This total closes the summary, so the caller stops before the lines of another device
        // can overwrite the fields.
        return true;
    }
    return false;
}

}  // namespace

// Returns 0 in every case, so the caller must judge by the contents of detail. If the report can't
// be opened, detail keeps what it held; if the MAC isn't found, it is all zero.
extern "C" int libDAL_dil_getIQoSDetailBymac(IqosDetail *detail, const char *mac) {
    if (!detail) return 0;
    {
        fw::unique_file report = fw::open_bounded(iqos_report_path, iqos_report_bound, __func__);
        if (!report) {
            std::perror(iqos_report_path);
            return 0;
        }
        // Clearing waits until the report is open, and must come before the reading, since keys
        // absent from the block are never assigned.
        std::memset(detail, 0, sizeof *detail);
        report_line line;
        if (find_device_block(report.get(), mac, line))
            while (next_line(report.get(), line))
                if (read_summary_line(*detail, line.text)) break;
    }
    print_iqos_config_detail(*detail);
    return 0;
}
