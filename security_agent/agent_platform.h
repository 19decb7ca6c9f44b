// SPDX-License-Identifier: MIT
// What the agent code imports from the platform: the agent vendor's broker library
// (libbdbroker.so) and the firmware's utility library. A firmware build links the real ones; this
// tree links the stand-ins in platform/bdagent and platform/fwutil.
#pragma once

extern "C" {
// -1 on failure, any other value on success.
int bd_box_init(void);
// On success points *info at a NUL-terminated version text (not ours to free or keep); -1 on
// failure.
int bd_box_get_version_info(char **info);
int bd_box_uninit(void);

// Non-zero on the China-specific build of the firmware.
int is_china_specific_support(void);
// Runs argv[0] with the null-terminated argv, its output redirected as `redirect` says
// (">/dev/console"); with ppid null it waits for the program.
int _eval_daemon(char *const argv[], const char *redirect, int timeout, int *ppid, int flags);
}
