// SPDX-License-Identifier: MIT
// What the synchronisation units share.
#pragma once

#include <cstdint>

namespace fw::dil {

// The last argument of every write into the identity layer; what it stands for is the layer's.
inline constexpr int layer_write_origin = 50;

// The model of the known-device text's unit for this MAC into the layer's user model, when the
// unit has one. Always 0.
int apply_known_device_model(const std::uint8_t *mac);

}  // namespace fw::dil
