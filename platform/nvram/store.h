// SPDX-License-Identifier: MIT
// The NVRAM stand-in's store: a working copy that every process sees at once, and a committed
// copy that survives a restart.
//
// Working copy: "/tmp/nvram/working" (RAM, like the firmware's). Committed copy:
// "/var/lib/nvram/committed" (flash). Both files hold entries "key=value\0" back to back; keys hold
// neither "=" nor NUL, values any byte but NUL. Writers serialise on flock of "/tmp/nvram/lock"
// and replace a file by rename, so a reader always sees one whole file. When there is no working
// copy yet (the first use after a restart), it is loaded from the committed copy.
#pragma once

#include <string>
#include <string_view>

namespace nvram_store {

// The value of key, or false when absent.
bool get(std::string_view key, std::string &value);
// Sets (value present) or removes (value null) a key in the working copy.
bool set(std::string_view key, const std::string_view *value);
// Makes the working copy the committed copy atomically (temporary file, fsync, rename).
bool commit();
// Every entry of the working copy, as "key=value" lines in the stored order.
bool show(std::string &listing);

}  // namespace nvram_store
