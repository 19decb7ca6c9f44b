// SPDX-License-Identifier: MIT
#include "common/render/record_dump.h"

#include <cstddef>
#include <cstdint>

#include "common/address.h"
#include "common/dump.h"
#include "common/table.h"

namespace fw::render {
namespace {

// Prints the tables to a stdio stream as console text. Each dump passes its table's count, its
// record array and a lambda to frame, which writes the heading and calls the lambda for each
// record within the clamped count. The lambda writes that record's line, newline included.
// Addresses are formatted by two small holder types and text fields go through shown. No state is
// kept between calls.
constexpr const char *separator = "===================================================================\n";

// The frame of every dump: separator, "<label>: <count>" (the count as the image holds it), one
// line per valid record, separator.
template <typename Record, std::size_t Capacity, typename Line>
void frame(FILE *out, const char *count_label, std::int32_t count,
           const Record (&records)[Capacity], Line &&line) {
    std::fputs(separator, out);
    std::fprintf(out, "%s: %d\n", count_label, count);
    // The heading shows the raw count while the walk uses the clamped one. With 64 slots, a count
    // of 70 prints 70 and then 64 lines; a count of -1 prints -1 and no lines.
    const std::size_t valid = valid_records(count, Capacity);
    for (std::size_t i = 0; i < valid; ++i) line(records[i]);
    std::fputs(separator, out);
}

// Owns the formatted text, so a temporary can stand directly in a printf argument list: it lives
// until the end of the full expression, after fprintf has returned. Keeping the text pointer
// beyond that statement would leave it dangling.
struct mac_text {
    explicit mac_text(const unsigned char *mac) { format_mac(mac, text, hex_case::lower); }
    char text[mac_text_size];
};

// Works like mac_text. Each object has its own buffer, so several addresses can appear in one call
// without overwriting each other.
struct ipv4_text {
    explicit ipv4_text(std::uint32_t host_order) { format_ipv4(host_order, text); }
    char text[ipv4_text_size];
};

}  // namespace

void dump(FILE *out, const br_device_info_table &table, question qos_columns,
          attached_note note) {
    frame(out, "Attached device count", table.count, table.devices,
          [&](const br_device_info &device) {
              // The line is built from consecutive fprintf calls. This piece ends in a tab and no
              // newline, so the optional columns or the user agent can follow directly.
              std::fprintf(out, "%d\t%s  %s\t%s\t%s\t%s\t%s\t", device.entry_no,
                           mac_text(device.mac).text, ipv4_text(device.ip).text,
                           shown(device.connInterface).text, shown(device.name).text,
                           shown(device.model).text, shown(device.type).text);
              // Called without a null check, so the caller must pass a function here, whereas note
              // may be null.
              if (qos_columns())
                  std::fprintf(out, "%d\t%d\t", device.iqos_dev_type_id, device.iqos_priority);
              // A null note and a note that returns null give the same line, ending after the user
              // agent with no trailing tab.
              const char *ending = note ? note(device) : nullptr;
              if (ending)
                  std::fprintf(out, "%s\t%s\n", shown(device.userAgent).text, ending);
              else
                  std::fprintf(out, "%s\n", shown(device.userAgent).text);
          });
}

void dump(FILE *out, const br_known_device_table &table, question qos_columns) {
    frame(out, "Known devices count", table.count, table.records,
          [&](const br_known_device_info &record) {
              std::fprintf(out, "%d\t%s\t%s\t%s\t%s\t", record.entry_no, mac_text(record.mac).text,
                           shown(record.name).text, shown(record.model).text,
                           shown(record.type).text);
              if (qos_columns())
                  std::fprintf(out, "%d\t%d\t", record.iqos_dev_type_id, record.iqos_priority);
              // The valid field is printed, not used as a filter: a record with valid 0 still gets
              // its line if it lies within the count.
              std::fprintf(out, "%d\n", record.valid);
          });
}

void dump(FILE *out, const br_known_satellite_table &table) {
    frame(out, "Known satellite count", table.count, table.satellites,
          [&](const unsigned char(&satellite)[6]) {
              std::fprintf(out, "%s  \n", mac_text(satellite).text);
          });
}

void dump(FILE *out, const br_historical_device_table &table) {
    frame(out, "Historical device entry count", table.count, table.records,
          [&](const br_historical_device_info &record) {
              // Prints the two addresses alone; the speed and iqos fields of the record appear in
              // its JSON form.
              std::fprintf(out, "%s  %s\n", mac_text(record.mac).text, ipv4_text(record.ip).text);
          });
}

void dump(FILE *out, const br_arp_table &table) {
    frame(out, "ARP entry count", table.count, table.entries, [&](const br_arp_entry &entry) {
        std::fprintf(out, "%s  %s\t%s\n", mac_text(entry.mac).text, ipv4_text(entry.ip).text,
                     shown(entry.ifname).text);
    });
}

void dump(FILE *out, const br_user_agent_table &table) {
    frame(out, "HTTP User agent count", table.count, table.entries,
          [&](const br_user_agent_entry &entry) {
              std::fprintf(out, "%s  %s\n", mac_text(entry.mac).text,
                           shown(entry.user_agent).text);
          });
}

void dump(FILE *out, const br_arping_candidate_table &table) {
    frame(out, "ARPING candidate count", table.count, table.entries,
          [&](const br_arping_candidate &entry) {
              // Same layout as an ARP entry's line, with name in the place of ifname.
              std::fprintf(out, "%s  %s\t%s\n", mac_text(entry.mac).text,
                           ipv4_text(entry.ip).text, shown(entry.name).text);
          });
}

}  // namespace fw::render
