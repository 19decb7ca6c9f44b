// SPDX-License-Identifier: MIT
// Where the detector tells of each change it makes, for fwctl watch and other local readers: a
// unix socket (SOCK_SEQPACKET) in the detector's own directory, one message per change, as text:
//   joined MAC IP | left MAC IP | moved MAC OLD-IP NEW-IP | replaced MAC IP BY-MAC |
//   conflict IP MAC MAC...
// MACs as "aa:bb:cc:dd:ee:ff", addresses as dotted quads, one space between fields, no newline.
#pragma once

namespace change_socket {

inline constexpr const char *path = "/tmp/device_detect_d/changes";
// The longest message: a conflict of every MAC a table holds fits many times over.
inline constexpr unsigned long max_message = 4096;

}  // namespace change_socket
