// SPDX-License-Identifier: MIT
// Layout checks for records that cross a process, the kernel or a closed library. The public
// records' checks are all in abi/layout.cpp; a closed library's records are checked beside their
// declarations.
#pragma once

#include <cstddef>

#define FW_ASSERT_SIZE(type, size) \
    static_assert(sizeof(type) == (size), "size of " #type " is part of a shared format")
#define FW_ASSERT_OFFSET(type, field, offset) \
    static_assert(offsetof(type, field) == (offset), #type "." #field " moved")
