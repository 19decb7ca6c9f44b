// SPDX-License-Identifier: MIT
// The detection directory /tmp/device_detect: the scan-done marker and the candidate listing live
// there. It is made by whoever starts detection (the daemon makes it 0755); the library writes in
// it only while it is private, so that no other user can plant a link, a FIFO or a marker there.
#pragma once

#include "common/handle.h"
#include "shm/segments.h"

namespace fw::detection {

inline constexpr char directory_path[] = "/tmp/device_detect";

// The directory, opened when it is private (fw::open_private_directory), or none; none with
// `refused` set when something is there that is not private: the refusal line is then on the
// console, and the caller refuses too. A missing directory is not refused: writing in it simply
// fails.
[[nodiscard]] unique_fd open_directory(call_site site, bool &refused);

}  // namespace fw::detection
