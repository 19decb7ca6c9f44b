// SPDX-License-Identifier: MIT
// A device's applications and their traffic from the QoS engine's report.
#include <cstdlib>
#include <cstring>

#include "common/files.h"
#include "common/text.h"
#include "dil/debug.h"
#include "dil/qos_dhcp_report.h"
#include "fwshared.h"

namespace {

using namespace fw::dil;

// Sets the working record's field for an application line; true for the group's last line.
bool read_application_line(IqosAppNode &app, const char *line) {
    // Keys are sought anywhere in the line and the first hit wins. With app_name tested first, an
    // application whose name contains a later key is still read as a name.
    if (contains_ignoring_case(line, "app_name")) {
        fw::copy_field_to_text(app.app_name, sizeof app.app_name, text_value(line));
    } else if (contains_ignoring_case(line, "down_diff_byte")) {
        app.down_diff_byte = real_value(line);
    } else if (contains_ignoring_case(line, "down_diff_pkt")) {
        app.down_diff_pkt = real_value(line);
    } else if (contains_ignoring_case(line, "up_diff_byte")) {
        app.up_diff_byte = real_value(line);
    } else if (contains_ignoring_case(line, "up_diff_pkt")) {
        app.up_diff_pkt = real_value(line);
    } else if (contains_ignoring_case(line, "last_used_ts")) {
        // The value is read as a real number and then cut to int: 12.9 becomes 12.
        app.last_used_ts = truncated(real_value(line));
        // Only this key completes a group, so the caller makes a node here and nowhere else.
        return true;
    }
    return false;
}

// Returns the address of the null link that ends the list, which is head itself when the list is
// empty; the caller can append through it either way.
IqosAppNode **list_end(IqosAppNode **head) {
    while (*head) head = &(*head)->next;
    return head;
}

void print_all_iqos_app_detail(const IqosAppNode *node) {
    for (; node; node = node->next) {
        DIL_LOG("==============================================\n");
        DIL_LOG("app_name: %.*s\n", FW_FIELD(node->app_name));
        DIL_LOG("down_diff_byte: %f\n", node->down_diff_byte);
        DIL_LOG("down_diff_pkt: %f\n", node->down_diff_pkt);
        DIL_LOG("up_diff_byte: %f\n", node->up_diff_byte);
        DIL_LOG("up_diff_pkt: %f\n", node->up_diff_pkt);
        DIL_LOG("last_used_ts: %f\n", static_cast<double>(node->last_used_ts));
    }
}

}  // namespace

// Appends to whatever list *head already holds, so *head must be null or a valid list. The new
// nodes come from calloc and belong to the caller. The result is 0 in every case; only the list
// shows whether anything was found.
extern "C" int libDAL_dil_getIQoSAppListBymac(IqosAppNode **head, const char *mac) {
    if (!head) return 0;
    {
        // The enclosing block limits the report's lifetime to the reading; the printing comes
        // after it.
        fw::unique_file report = fw::open_bounded(iqos_report_path, iqos_report_bound, __func__);
        if (!report) {
            std::perror(iqos_report_path);
            return 0;
        }
        report_line line;
        // The search leaves the file just after the line with the MAC, so the loop below starts
        // with the block's next line.
        if (find_device_block(report.get(), mac, line)) {
            // Not cleared between groups: a field a group leaves out keeps the previous value.
            IqosAppNode app{};
            IqosAppNode **tail = list_end(head);
            while (next_line(report.get(), line)) {
                if (read_application_line(app, line.text)) {
                    // Without memory the application is left out; the list stays whole.
                    auto *node = static_cast<IqosAppNode *>(std::calloc(1, sizeof(IqosAppNode)));
                    if (node) {
                        *node = app;
                        node->next = nullptr;
                        *tail = node;
                        tail = &node->next;
                    }
                }
                // The app_count line ends the device's applications; reading on would add those of
                // the next device.
                if (std::strstr(line.text, "app_count")) break;
            }
        }
    }
    // Nodes that were in the list before the call are printed too.
    print_all_iqos_app_detail(*head);
    return 0;
}
