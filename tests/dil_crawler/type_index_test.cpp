// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>

#include "fwshared.h"
#include "sandbox.h"

namespace {

// Checks the device index lookup against a JSON file the tests write: names match as
// case-sensitive prefixes, a later match overrides an earlier one, and 0 stands for no usable
// index.
const std::string type_index = "/www/device_type/device_type_DIL.json";

TEST(TypeIndex, TheLastElementWhoseTypeBeginsWithTheNameGivesTheIndex) {
    fwtest::write_file(type_index, R"([
        {"Device type": "Computer", "Device Index": 3},
        {"Device type": "Computer Laptop", "Device Index": 7},
        {"Device type": "Phone", "Device Index": 5},
        {"Device type": 9, "Device Index": 11},
        {"Device Index": 13},
        {"Device type": "Printer"},
        {"Device type": "Printer Laser", "Device Index": "14"},
        {"Device type": "Television", "Device Index": 12}
    ])");
    struct case_ {
        const char *name;
        int index;
    };
    // The empty name is a prefix of every string type, so the last element gives 12; "Comp"
    // matches 3 first, then 7.
    for (const case_ &c :
         {case_{"", 12}, case_{"Comp", 7}, case_{"Computer Laptop", 7}, case_{"Phone", 5},
          case_{"phone", 0}, case_{"Printer", 0}, case_{"Watch", 0}, case_{"Phone X", 0}})
        EXPECT_EQ(shared_dil_mapping_device_type_id(c.name), c.index) << '"' << c.name << '"';
}

TEST(TypeIndex, AnUnreadableFileGivesZero) {
    EXPECT_EQ(shared_dil_mapping_device_type_id(""), 0);  // no file
    // The closing bracket is missing, so the complete Phone element must not count either.
    fwtest::write_file(type_index, R"([{"Device type": "Phone", "Device Index": 5})");
    EXPECT_EQ(shared_dil_mapping_device_type_id("Phone"), 0);
}

}  // namespace
