// SPDX-License-Identifier: MIT
// Diagnostic lines of the identity family: through DEBUG_INFO, each beginning with the logging
// function's name and the line of the call.
#pragma once

#include "fwshared.h"

#define DIL_LOG(format, ...) \
    DEBUG_INFO("[%s][%d]" format, __func__, __LINE__ __VA_OPT__(, ) __VA_ARGS__)
