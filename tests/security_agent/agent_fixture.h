// SPDX-License-Identifier: MIT
// The security agent's surroundings in the sandbox: the firmware copy, the installed copy, and the
// stand-ins' records.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include "sandbox.h"

namespace agent_test {

inline constexpr const char *installed_folder = "/tmp/media/nand/bitdefender";

// The firmware image's copy (archive and version file), the NAND folder and the /opt/bitdefender
// link.
inline void firmware_copy(const std::string &version) {
    if (fwtest::shell("bdagent firmware '" + version + "'") != 0) std::abort();
}

// The archive unpacked on flash, as an earlier start left it.
inline void install_from_archive() {
    if (fwtest::shell("tar -xf /opt/bit/bitdefender.tar -C /tmp/media/nand/") != 0) std::abort();
}

inline void write_release(const std::string &path, const std::string &version_line) {
    fwtest::write_file(path, "NAME=Bitdefender agent\n" + version_line);
}

inline std::vector<std::string> lines(const std::string &path) {
    std::vector<std::string> result;
    std::string text = fwtest::read_file(path), line;
    for (char c : text) {
        if (c == '\n') {
            result.push_back(line);
            line.clear();
        } else {
            line.push_back(c);
        }
    }
    if (!line.empty()) result.push_back(line);
    return result;
}

inline int occurrences(const std::string &text, const std::string &needle) {
    int count = 0;
    for (size_t at = text.find(needle); at != std::string::npos;
         at = text.find(needle, at + needle.size()))
        ++count;
    return count;
}

// True once `done` holds, polling for up to `seconds`.
inline bool eventually(const std::function<bool()> &done, int seconds = 10) {
    for (int waited = 0; waited < seconds * 100; ++waited) {
        if (done()) return true;
        usleep(10000);
    }
    return done();
}

// What insmod was asked to load: lines "insmod FILE" (the module stand-in's log).
inline constexpr const char *kmod_log = "/run/kmod/log";

}  // namespace agent_test

namespace agent_test {

// The stand-ins' records (platform/README.md).
inline constexpr const char *broker_log = "/run/bdagent/broker.log";
inline constexpr const char *control_log = "/run/bdagent/control.log";
inline constexpr const char *cloud_log = "/run/bdagent/cloud.log";
inline constexpr const char *eval_log = "/run/fwutil/eval.log";

// What the broker records for a check that found the agent healthy.
inline const std::vector<std::string> healthy_check = {"init 0", "version 0", "version 0",
                                                       "version 0", "uninit"};

// The pid of the agent the control program started last ("agent PID" in its record), or 0.
inline pid_t last_started_agent() {
    pid_t pid = 0;
    for (const std::string &line : lines(control_log))
        if (line.rfind("agent ", 0) == 0) pid = static_cast<pid_t>(std::stoi(line.substr(6)));
    return pid;
}

inline bool alive(pid_t pid) {
    std::string status = fwtest::read_file("/proc/" + std::to_string(pid) + "/stat");
    size_t state = status.rfind(") ");
    return state != std::string::npos && status[state + 2] != 'Z';
}

// Each of `pieces` appears in `text`, in this order.
inline testing::AssertionResult in_order(const std::string &text,
                                         const std::vector<std::string> &pieces) {
    size_t from = 0;
    for (const std::string &piece : pieces) {
        size_t at = text.find(piece, from);
        if (at == std::string::npos)
            return testing::AssertionFailure()
                   << "missing (in this order): \"" << piece << "\"\nin:\n"
                   << text;
        from = at + piece.size();
    }
    return testing::AssertionSuccess();
}

}  // namespace agent_test
