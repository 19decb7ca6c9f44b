// SPDX-License-Identifier: MIT
// The firmware's NVRAM store as the library calls it. The store library is the platform's; a
// firmware build links its own, this tree links the stand-in in platform/nvram.
//
// get never returns null (an absent key reads as ""), and its result stays valid until the
// calling thread's next store call; the library copies what it keeps.
#pragma once

extern "C" {
char *tolmNvramConfig_get(const char *key);
int tolmNvramConfig_set(const char *key, const char *value);
int tolmNvramConfig_match(const char *key, const char *value);
int tolmNvramConfig_save(void);
}
