// SPDX-License-Identifier: MIT
// The security agent brought into service: start with health check and one rebuild, restart, the
// broker health check, the biqos kernel flag.

#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "common/command.h"
#include "common/command_pipe.h"
#include "common/debug_line.h"
#include "common/files.h"
#include "common/pause.h"
#include "common/process.h"
#include "common/stdout_line.h"
#include "fwshared.h"
#include "nvram/nvram.h"
#include "security_agent/agent_platform.h"
#include "common/text_input.h"

#ifndef FWSHARED_STAGING_UPDATE_BACKEND_URL
#error "FWSHARED_STAGING_UPDATE_BACKEND_URL is set by the build (security_agent/CMakeLists.txt)"
#endif

namespace {

constexpr const char *control_program = "/opt/bitdefender/bin/bd";
constexpr const char *update_backend_key = "upCfg[0].UpBaseURL";
constexpr const char *staging_update_backend_url = FWSHARED_STAGING_UPDATE_BACKEND_URL;
constexpr const char *module_directory = "/lib/modules/4.1.52/extra";
constexpr const char *biqos_flag = "/proc/net/biqos";
constexpr std::size_t biqos_flag_bound = 4096;  // one line; a proc file gives a page at most
constexpr std::size_t d2_value_size = 512;  // what tolmD2Config_get may fill

// The agent needs its time: the waits are never cut short by a signal.
void wait_seconds(unsigned seconds) { fw::pause_microseconds(seconds * 1000000LL); }

// The statuses of the agent's shell commands are not looked at: the health check that follows
// tells whether the agent came up, whatever a single command reported.

void install_if_missing() {
    if (access(control_program, F_OK) == 0) return;
    fw::stdout_line("cannot find bitdefender folder, untar bd agent\n");
    fw::run_fixed_command("rm -r -f /tmp/media/nand/bitdefender");
    fw::run_fixed_command("mkdir /tmp/media/nand/bitdefender");
    if (bd_untar_check() == -1) {
        fw::stdout_line("try untar bitdefender.tar again.\n");
        bd_untar_check();
    }
}

// Starts the agent against the backend the configuration store names: the staging backend for
// test units ("qa" or "staging" in the URL), else production.
void start_on_backend() {
    char url[d2_value_size];
    tolmD2Config_get(update_backend_key, url);
    fw::stdout_line("UpBaseURL=%s\n", url);
    if (std::strstr(url, "qa") || std::strstr(url, "staging")) {
        fw::stdout_line("/***** Set BD agent to qa *****/\n");
        tolmD2Config_set(update_backend_key, staging_update_backend_url);
        fw::run_fixed_command("change_cloud_server.sh set_server qa &");
    } else {
        fw::stdout_line("/***** Set BD agent to production *****/\n");
        fw::run_fixed_command("/opt/bitdefender/bin/bd start &");
    }
}

// One pass of the start sequence; -1 when the first pass (rebuild 0) gives up on an unhealthy
// agent.
int bdagent_start_pass(int rebuild) {
    install_if_missing();
    set_bd_version();
    fw::run_fixed_command("cp /lib/libbdbroker.so /opt/bitdefender/lib/");
    fw::run_fixed_command("rm -f /opt/bitdefender/bin/bdleases");
    fw::run_fixed_command("cd /opt/bitdefender/bin; ln -sf bdleases-ng  bdleases; cd ../../..");
    start_on_backend();
    wait_seconds(5);
    if (bd_check_bdagent_health() == -1) {
        fw::stdout_line("check bd health failed, restart bd..\n");
        if (bd_check_bdagent_health() == -1) {
            fw::stdout_line("check bd health failed again., remove bd and try to re-install.\n");
            if (rebuild == 0) return -1;
        }
    }
    fw::run_fixed_command("sync;sync;sync");
    char command[64];
    std::snprintf(command, sizeof command, "/sbin/insmod %s/guster.ko", module_directory);
    fw::run_fixed_command(command);
    wait_seconds(2);
    tarvo_status_changed();
    return 0;
}

// The process id at the start of a listing line; only ids that can be signalled one by one and
// are not the caller's own (0 and negative ids would reach process groups or every process).
bool listed_process(const char *line, pid_t &pid) {
    std::int32_t id = 0;
    if (!fw::parse_int32(line, id) || id <= 0 || id == getpid()) return false;
    pid = static_cast<pid_t>(id);
    return true;
}

void killall_bd_process() {
    fw::stdout_line("##### killall_bd_process\n");
    fw::unique_pipe listing = fw::read_fixed_command("ps | grep /opt/bitdefender/bin/bd");
    if (!listing) return;
    wait_seconds(1);
    char line[256];
    while (fw::read_line_head(listing.get(), line, sizeof line)) {
        pid_t pid = 0;
        if (!listed_process(line, pid)) continue;
        // The listing is a second old: a pid that no longer runs the agent's program was reused
        // by another process (or the agent went), and is left alone.
        if (!fw::command_line_contains(pid, control_program)) continue;
        char kill_name[] = "kill", signal_option[] = "-9", pid_text[16];
        std::snprintf(pid_text, sizeof pid_text, "%d", static_cast<int>(pid));
        fw::stdout_line(">>killall %s\n", pid_text);
        char *argv[] = {kill_name, signal_option, pid_text, nullptr};
        if (_eval_daemon(argv, ">/dev/console", 0, nullptr, 0) != 0)
            fw::debug_line(__func__, "kill -9 %s did not succeed", pid_text);
    }
}

}  // namespace

extern "C" {

FWSHARED_API int start_bdagent(void) {
    if (bdagent_start_pass(0) != -1) return 0;
    killall_bd_process();
    fw::stdout_line("2nd run bd_box_get_version_info failed, will re-build bd agent\n");
    fw::run_fixed_command("rm -r -f /tmp/media/nand/bitdefender");
    tolmNvramConfig_set("trigger_tarvo_event", "1");
    bdagent_start_pass(1);
    return 0;
}

FWSHARED_API int restart_bdagent(int unused) {
    if (is_china_specific_support()) return 0;
    if (tolmNvramConfig_match("enable_ap_mode", "1")) return 0;
    fw::stdout_line("%s,%d, restart bdagent\n", __func__, __LINE__);
    fw::run_fixed_command("/opt/bitdefender/bin/bd stop");
    fw::run_fixed_command("/opt/bitdefender/bin/bd start &");
    return 0;
}

FWSHARED_API int bd_check_bdagent_health(void) {
    fw::stdout_line("bd_check_bdagent_health start \n");
    if (bd_box_init() == -1) {
        fw::stdout_line("bd_box_init failed -1 \n");
        wait_seconds(5);
        if (bd_box_init() == -1) {
            fw::stdout_line("try again but bd_box_init failed \n");
            return -1;
        }
    }
    char *info = nullptr;
    int result = bd_box_get_version_info(&info);
    fw::stdout_line("bd_box_get_version_info %d -1\n", result);
    wait_seconds(1);
    result = bd_box_get_version_info(&info);
    fw::stdout_line("bd_box_get_version_info %d -2\n", result);
    wait_seconds(1);
    result = bd_box_get_version_info(&info);
    fw::stdout_line("bd_box_get_version_info %d -3\n", result);
    if (result == -1) {
        fw::run_fixed_command("echo bd_box_get_version_info failed!");
        bd_box_uninit();
        return -1;
    }
    fw::stdout_line("bdagent version_info: %s\n", info ? info : "");
    bd_box_uninit();
    return 1;
}

FWSHARED_API int is_biqos_enabled(void) {
    fw::unique_file flag = fw::open_bounded(biqos_flag, biqos_flag_bound, __func__);
    char line[256];
    if (!flag || !std::fgets(line, sizeof line, flag.get())) return 0;
    return line[0] == '1' ? 1 : 0;
}

FWSHARED_API int set_biqos_enable(void) {
    return fw::run_fixed_command("echo 1 > /proc/net/biqos");
}

FWSHARED_API void tarvo_status_changed(void) {}

}  // extern "C"
