// SPDX-License-Identifier: MIT
#include "device_detect/detection_directory.h"

#include "common/console.h"
#include "common/fixed_paths.h"

namespace fw::detection {

unique_fd open_directory(call_site site, bool &refused) {
    unique_fd fd = open_private_directory(directory_path, refused);
    // The test is on refused, not on fd: a missing directory gives an empty handle without a
    // console line. site makes the line name the caller.
    if (refused)
        console_line(
            "****%s(%d): Directory %s is not private (a link, another user's, or writable by "
            "others)!!\n",
            site.function, site.line, directory_path);
    return fd;
}

}  // namespace fw::detection
