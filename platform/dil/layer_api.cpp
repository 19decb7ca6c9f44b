// SPDX-License-Identifier: MIT
// The device-identity layer's calls over the stand-in's table.
// The layer's calls are its exported interface; first here, so that the declarations seen first
// are the exported ones.
#pragma GCC visibility push(default)
#include "dil/identity_layer.h"
#pragma GCC visibility pop

#include <cstring>
#include <string>
#include <string_view>

#include "store.h"

namespace {

// The layer's own type ids: one for each category of the new vocabulary, in its order, from 0
// (0 is an id like any other; only a negative id means none).
constexpr std::string_view layer_categories[] = {
    "Computer (Generic)",
    "Laptop",
    "Desktop",
    "Entertainment (Generic)",
    "TV",
    "Media Streamer",
    "Gaming",
    "Smart Speaker",
    "Home Office (Generic)",
    "Printer",
    "IoT (Generic)",
    "Smart Plug",
    "Fridge",
    "Light",
    "Thermostat",
    "Frame",
    "Smart Phone (Generic)",
    "Tablet",
    "Network (Generic)",
    "NAS",
    "Router",
    "Extender",
    "IP Phone",
    "Security (Generic)",
    "Camera",
    "Doorbell",
    "Smart Lock",
    "Wearable (Generic)",
};

// The result ends at the first NUL or after width bytes, so a field filled to its last byte is
// still read within its bounds. A null pointer becomes the text "(null)", which keeps it visible
// in the call log.
std::string_view bounded(const char *text, std::size_t width) {
    return text ? std::string_view(text, strnlen(text, width)) : std::string_view("(null)");
}

// Takes the width from the array type of a record member, so the bound follows the struct when a
// member is resized.
template <std::size_t width>
std::string_view bounded(const char (&text)[width]) {
    return bounded(text, width);
}

// The returned string is a temporary that lives until the full log_call expression ends, which is
// long enough for the string_view made from it there.
std::string number(int value) { return std::to_string(value); }

// The device entry for mac, added at the first free index when the layer does not hold it yet.
int held_or_added(dil_store::table &t, std::string_view mac) {
    // Call this only from inside an edit, whose exclusive lock keeps two processes from picking
    // the same free slot. The MAC is parsed first, so a malformed one gives -1 and takes no slot;
    // a full table also gives -1.
    std::uint8_t bytes[6];
    if (!dil_store::parse_mac(mac, bytes)) return -1;
    int index = dil_store::find(t, mac);
    // The condition index < 0 skips the search when the device is already held, and ends it once a
    // slot has been filled.
    for (int free_slot = 0; index < 0 && free_slot < dil_table_entries; ++free_slot) {
        if (dil_store::in_use(t, free_slot)) continue;
        // The slot is zeroed before the MAC is written, so the 17 characters copied below are
        // followed by zeros and the new device starts with its other texts empty.
        t.entries[free_slot] = dil_store::entry{};
        std::string text = dil_store::mac_text(bytes);
        std::memcpy(t.entries[free_slot].record.mac_text, text.data(), text.size());
        dil_store::set_in_use(t, free_slot, true);
        index = free_slot;
    }
    return index;
}

// Sets one text of the record of a device the layer holds: 0, or -1 when it holds none.
int set_record_text(const char *mac, const char *member, const char *value, int length) {
    // A negative length must stop here, because the conversion to size_t below would turn it into
    // a huge bound.
    if (!mac || !value || length <= 0) return -1;
    // The result is dereferenced without a test, so member must be a name from the record field
    // list, as the literals passed by the callers below are.
    const dil_store::text_field *field = dil_store::find_field(dil_store::record_fields(), member);
    int result = -1;
    dil_store::edit([&](dil_store::table &t) {
        int index = dil_store::find(t, mac);
        if (index < 0) return;
        // At most length bytes of the caller's value are read, and set_text then cuts them to the
        // width of the field.
        dil_store::set_text(&t.entries[index].record, *field,
                            bounded(value, static_cast<std::size_t>(length)));
        result = 0;
    });
    return result;
}

}  // namespace

extern "C" {

// Copies the in-use bitmap, one bit for each index: words = 1 covers indexes 0 to 31. If the
// caller's array is longer than the table's bitmap, the extra words are left as they were, so the
// caller should clear them beforehand.
int dil_table_enquiry(std::uint32_t *bitmap, int words) {
    if (!bitmap || words <= 0) return -1;
    int count = words < dil_table_bitmap_words ? words : dil_table_bitmap_words;
    return dil_store::view([&](const dil_store::table &t) {
        std::memcpy(bitmap, t.used, sizeof(std::uint32_t) * count);
    })
               ? 0
               : -1;
}

// An index outside the table is refused by in_use just like a free one, so callers may probe any
// number. On -1 the caller's record is left unchanged.
int get_device_info_at_index(DilDeviceRecord *record, int index) {
    if (!record) return -1;
    int result = -1;
    dil_store::view([&](const dil_store::table &t) {
        if (!dil_store::in_use(t, index)) return;
        *record = t.entries[index].record;
        result = 0;
    });
    return result;
}

// The MAC is matched by its bytes, so letter case does not matter. On -1, which also covers a
// table that could not be opened, the record is left unchanged.
int get_device_info_by_mac(DilDeviceRecord *record, const char *mac) {
    if (!record || !mac) return -1;
    int result = -1;
    dil_store::view([&](const dil_store::table &t) {
        int index = dil_store::find(t, mac);
        if (index < 0) return;
        *record = t.entries[index].record;
        result = 0;
    });
    return result;
}

// Returns the table index, where 0 is a valid answer, so test for a negative result rather than
// for zero.
int check_macaddress_entry(const char *mac) {
    if (!mac) return -1;
    int index = -1;
    dil_store::view([&](const dil_store::table &t) { index = dil_store::find(t, mac); });
    return index;
}

// The match is exact, including case, over at most length characters. "TV" gives 4; "Laptop" gives
// 1 with length 6 or more, but with length 3 it is cut to "Lap" and gives -1. Ids are positions in
// the list, so inserting or reordering categories changes them.
int get_corvane_device_id(const char *type_name, int length) {
    if (!type_name || length <= 0) return -1;
    std::string_view name(type_name, strnlen(type_name, static_cast<std::size_t>(length)));
    for (std::size_t i = 0; i < std::size(layer_categories); ++i)
        if (layer_categories[i] == name) return static_cast<int>(i);
    return -1;
}

int update_connected_device_info(ConnectedDevRecord record, int origin) {
    // Logging comes before the table is touched, so a call that then fails still shows up in the
    // log.
    dil_store::log_call({"update_connected_device_info", bounded(record.ssid), bounded(record.mac),
                         bounded(record.ap_mac), bounded(record.link_speed),
                         bounded(record.down_speed), bounded(record.up_speed),
                         bounded(record.signal), number(origin)});
    int result = -1;
    dil_store::edit([&](dil_store::table &t) {
        int index = held_or_added(t, bounded(record.mac));
        if (index < 0) return;
        // The connection part is replaced as a whole: a text that is empty in this call does not
        // keep its earlier value. The device's record and signature stay as they are.
        t.entries[index].connection = record;
        result = 0;
    });
    return result;
}

// Like a connection update, this adds a device the table does not hold yet. It also copies two of
// the signature's texts into the device's record, where get_device_info_at_index and
// get_device_info_by_mac read them.
int update_device_signature(DevSignatureRecord record, int origin) {
    dil_store::log_call({"update_device_signature", bounded(record.text_0),
                         bounded(record.text_257), bounded(record.text_322),
                         bounded(record.text_387), bounded(record.text_452),
                         bounded(record.text_485), bounded(record.mac), bounded(record.ip),
                         bounded(record.link_state), number(origin)});
    int result = -1;
    dil_store::edit([&](dil_store::table &t) {
        int index = held_or_added(t, bounded(record.mac));
        if (index < 0) return;
        dil_store::entry &device = t.entries[index];
        device.signature = record;
        // The signature carries the device's address and link state.
        auto fields = dil_store::record_fields();
        // An empty address or link state in the signature overwrites the one held before, since
        // set_text zeroes the rest of the field.
        dil_store::set_text(&device.record, *dil_store::find_field(fields, "ip_text"),
                            bounded(record.ip));
        dil_store::set_text(&device.record, *dil_store::find_field(fields, "link_state"),
                            bounded(record.link_state));
        result = 0;
    });
    return result;
}

// Unlike the connection and signature updates, the display calls do not add a device: an unknown
// MAC gives -1.
int update_device_displayname(const char *mac, const char *name, int width, int origin) {
    // The MAC comes without a length, so the log reads at most 64 bytes of it. A negative width is
    // logged as an empty name, since it would otherwise become a huge size_t.
    dil_store::log_call({"update_device_displayname", bounded(mac, 64),
                         bounded(name, width > 0 ? width : 0), number(width), number(origin)});
    return set_record_text(mac, "user_name", name, width);
}

int update_device_displaytype(const char *mac, const char *type, int width, int origin) {
    dil_store::log_call({"update_device_displaytype", bounded(mac, 64),
                         bounded(type, width > 0 ? width : 0), number(width), number(origin)});
    return set_record_text(mac, "user_type", type, width);
}

int update_device_displaymodel(const char *mac, const char *model, int width, int origin) {
    dil_store::log_call({"update_device_displaymodel", bounded(mac, 64),
                         bounded(model, width > 0 ? width : 0), number(width), number(origin)});
    return set_record_text(mac, "user_model", model, width);
}

int dil_update_table_field(const char *mac, int field, const char *value, int length, int origin) {
    dil_store::log_call({"dil_update_table_field", bounded(mac, 64), number(field),
                         bounded(value, length > 0 ? length : 0), number(length), number(origin)});
    // Calls for other fields are refused only after they have been logged, so the log shows them
    // too.
    if (field != dil_field_access_control) return -1;
    return set_record_text(mac, "access_control", value, length);
}

}  // extern "C"
