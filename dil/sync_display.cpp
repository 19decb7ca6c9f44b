// SPDX-License-Identifier: MIT
// A user-set name, type or model into the identity layer, written only when it changes.
#include <cstring>
#include <string_view>

#include "common/text.h"
#include "dil/identity_layer.h"
#include "dil/sync.h"
#include "fwshared.h"

namespace {

using layer_update = int (*)(const char *mac, const char *value, int width, int origin);

// What the operation compares the layer's value with: the name operation its bounded copy, the
// type and model operations the caller's value as given.
enum class compared { copy, value };

// The value the layer holds for the device, and the widest value it takes.
struct display_field {
    std::string_view (*held)(const DilDeviceRecord &record);
    std::size_t width;
    compared against;
    layer_update update;
};

int update_display_value(const display_field &field, const char *mac, const char *value,
                         int length) {
    if (!mac || !value || length <= 0) return -1;
    char copy[65] = {};
    fw::copy_field_to_text(copy, field.width + 1, fw::field_text(value, field.width));
    DilDeviceRecord record;
    fw::dil::read_layer_record(record, mac);
    std::string_view wanted =
        field.against == compared::copy ? std::string_view(copy) : std::string_view(value);
    if (field.held(record) == wanted) return -1;
    return field.update(mac, copy, static_cast<int>(field.width), fw::dil::layer_write_origin);
}

constexpr display_field display_name{
    [](const DilDeviceRecord &r) { return fw::field_text(r.user_name); }, 64, compared::copy,
    update_device_displayname};
constexpr display_field display_type{
    [](const DilDeviceRecord &r) { return fw::field_text(r.user_type); }, 32, compared::value,
    update_device_displaytype};
constexpr display_field display_model{
    [](const DilDeviceRecord &r) { return fw::field_text(r.user_model); }, 32, compared::value,
    update_device_displaymodel};

}  // namespace

extern "C" {

int libDal_dil_update_device_displayname(const char *mac, const char *name, int length) {
    return update_display_value(display_name, mac, name, length);
}

int libDal_dil_update_device_displaytype(const char *mac, const char *type, int length) {
    return update_display_value(display_type, mac, type, length);
}

int libDal_dil_update_device_displaymodel(const char *mac, const char *model, int length) {
    return update_display_value(display_model, mac, model, length);
}

}  // extern "C"
