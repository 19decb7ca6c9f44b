// SPDX-License-Identifier: MIT
// The firmware NVRAM library's four calls over the stand-in store.
#include <cstring>
#include <string>

#include "store.h"

namespace {
// get's result lives here until the calling thread's next store call.
thread_local std::string last_value;
}  // namespace

extern "C" {

__attribute__((visibility("default"))) char *tolmNvramConfig_get(const char *key) {
    if (!key || !nvram_store::get(key, last_value)) last_value.clear();
    return last_value.data();
}

__attribute__((visibility("default"))) int tolmNvramConfig_set(const char *key, const char *value) {
    if (!key) return -1;
    std::string_view text(value ? value : "");
    return nvram_store::set(key, &text) ? 0 : -1;
}

__attribute__((visibility("default"))) int tolmNvramConfig_match(const char *key,
                                                                 const char *value) {
    if (!key || !value || !nvram_store::get(key, last_value)) {
        last_value.clear();
        return 0;
    }
    return last_value == value ? 1 : 0;
}

__attribute__((visibility("default"))) int tolmNvramConfig_save(void) {
    return nvram_store::commit() ? 0 : -1;
}

}  // extern "C"
