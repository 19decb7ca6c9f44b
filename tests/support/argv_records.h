// SPDX-License-Identifier: MIT
// Reading the argument-vector logs of the stand-ins (d2, _eval_daemon): each field followed by a
// NUL, each record closed by a newline.
#pragma once

#include <string>
#include <vector>

#include "sandbox.h"

namespace fwtest {

using argv_record = std::vector<std::string>;

inline std::vector<argv_record> read_argv_records(const std::string &path) {
    std::vector<argv_record> records;
    std::string log = read_file(path);
    argv_record record;
    size_t position = 0;
    while (position < log.size()) {
        if (log[position] == '\n') {
            records.push_back(record);
            record.clear();
            ++position;
            continue;
        }
        size_t end = log.find('\0', position);
        if (end == std::string::npos) break;
        record.push_back(log.substr(position, end - position));
        position = end + 1;
    }
    return records;
}

}  // namespace fwtest
