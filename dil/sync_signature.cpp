// SPDX-License-Identifier: MIT
// A caller's signature data into the identity layer.
#include <cstring>

#include "common/text.h"
#include "dil/identity_layer.h"
#include "dil/sync.h"
#include "fwshared.h"

namespace {

// At most `characters` of a caller's field (bounded by the field itself) into a zeroed field.
template <std::size_t N, std::size_t M>
void copy_text(char (&to)[N], const char (&from)[M], std::size_t characters) {
    static_assert(N > 0);
    std::size_t limit = characters < M ? characters : M;
    fw::copy_field_to_text(to, N, fw::field_text(from, limit));
}

template <std::size_t N>
void set_text(char (&to)[N], const char *text) {
    fw::copy_field_to_text(to, N, text);
}

}  // namespace

extern "C" int libDAL_dil_update_devSig2dal(DevSignatureInput input) {
    DevSignatureRecord record{};
    copy_text(record.text_0, input.text_572, 255);
    copy_text(record.text_257, input.text_444, 64);
    copy_text(record.text_322, input.text_380, 64);
    copy_text(record.text_387, input.text_508, 64);
    copy_text(record.text_452, input.text_66, 32);
    copy_text(record.text_485, input.text_114, 32);
    copy_text(record.mac, input.mac, 17);
    if (input.connected == 1) {
        copy_text(record.ip, input.ip, 15);
        set_text(record.link_state, "UP");
    } else {
        set_text(record.ip, "0.0.0.0");
        set_text(record.link_state, "DOWN");
    }
    update_device_signature(record, fw::dil::layer_write_origin);
    return 0;
}
