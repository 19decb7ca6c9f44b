// SPDX-License-Identifier: MIT
// The firmware's SOAP device list over the stand-in's file.
//
// "/tmp/dil_stores/soap_device_list" is what the service answers: a first line with the device
// count in decimal, then the list text itself up to the end of the file, written into the
// caller's buffer as it stands. No file: count 0 and the buffer left as it is. The service
// relies on the text fitting the 16384-byte buffer with its NUL; a longer text fills the whole
// buffer without a terminator, as a faulty service would.
#include <cstdlib>
#include <cstring>
#include <string>

#include "common.h"

#pragma GCC visibility push(default)
#include "dil/closed_stores.h"
#pragma GCC visibility pop

extern "C" {

int soap_getDeviceListByMode(int *count, char *list, int mode) {
    dil_stores::journal({"soap_getDeviceListByMode", std::to_string(mode)});
    if (!count || !list) return -1;
    std::string content;
    {
        dil_stores::store_lock lock;
        if (!dil_stores::read_file(dil_stores::soap_device_list_path, content)) {
            *count = 0;
            return 0;
        }
    }
    size_t line_end = content.find('\n');
    *count = std::atoi(content.substr(0, line_end).c_str());
    std::string text = line_end == std::string::npos ? std::string() : content.substr(line_end + 1);
    size_t length = text.size() < soap_device_list_size ? text.size() : soap_device_list_size;
    std::memcpy(list, text.data(), length);
    if (length < soap_device_list_size) list[length] = '\0';
    return 0;
}

}  // extern "C"
