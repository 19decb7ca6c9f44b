// SPDX-License-Identifier: MIT
// The agent's health check and restart, and the biqos kernel flag.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "agent_fixture.h"
#include "fwshared.h"
#include "nvram/nvram.h"
#include "sandbox.h"

namespace {

using namespace agent_test;
using testing::ElementsAre;

// An installed, running agent; its pid.
pid_t running_agent() {
    // Has to come first: it provides the archive that the unpacking step reads and the
    // /opt/bitdefender link through which the control program is run below.
    firmware_copy("7.81.12-999~x");
    install_from_archive();
    // ASSERT macros work only in functions returning void, so a failed start ends the whole test
    // process instead.
    if (fwtest::shell("/opt/bitdefender/bin/bd start") != 0) std::abort();
    return last_started_agent();
}

struct Health {
    // Becomes the last part of the test's name, so it must be unique within the suite and hold
    // only letters, digits and underscores.
    const char *what;
    const char *fault;  // words for the broker's fault file; nullptr: healthy broker
    bool stop_agent;
    int result;
    // Compared as a whole, so the blanks before the newlines count too.
    const char *output;
    // The complete record in call order, each init and version with the result it returned.
    std::vector<std::string> broker_calls;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type; without it a failing case is printed as raw bytes.
void PrintTo(const Health &health, std::ostream *out) { *out << health.what; }

class AgentHealth : public testing::TestWithParam<Health> {};

TEST_P(AgentHealth, OnlyTheThirdVersionQueryDecidesAndEveryInitIsUninitOnce) {
    pid_t agent = running_agent();
    // Makes sure that a later -1 comes from the case's own fault or stop, not from an agent that
    // never ran.
    ASSERT_TRUE(alive(agent));
    if (GetParam().fault) {
        ASSERT_EQ(fwtest::shell(std::string("bdagent fault ") + GetParam().fault), 0);
    }
    if (GetParam().stop_agent) {
        ASSERT_EQ(fwtest::shell("/opt/bitdefender/bin/bd stop"), 0);
    }
    // Starts only after the setup commands, so their output cannot mix with the text of the check.
    testing::internal::CaptureStdout();
    EXPECT_EQ(bd_check_bdagent_health(), GetParam().result);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), GetParam().output);
    // The whole log is compared, so starting or stopping the agent must leave no broker call in
    // it.
    EXPECT_EQ(lines(broker_log), GetParam().broker_calls);
}

// In the version lines the first number is the query's result and the second counts down from -1
// to -3. A failing query is still made three times and followed by one uninit, while two failed
// inits end the check with no query and no uninit.
INSTANTIATE_TEST_SUITE_P(
    Agent, AgentHealth,
    testing::Values(Health{"Healthy", nullptr, false, 1,
                           "bd_check_bdagent_health start \n"
                           "bd_box_get_version_info 0 -1\nbd_box_get_version_info 0 "
                           "-2\nbd_box_get_version_info 0 -3\n"
                           "bdagent version_info: 7.81.12-999~x\n",
                           healthy_check},
                    Health{"VersionQueryFails",
                           "version",
                           false,
                           -1,
                           "bd_check_bdagent_health start \n"
                           "bd_box_get_version_info -1 -1\nbd_box_get_version_info -1 "
                           "-2\nbd_box_get_version_info -1 -3\n"
                           "bd_box_get_version_info failed!\n",
                           {"init 0", "version -1", "version -1", "version -1", "uninit"}},
                    Health{"InitFailsTwice",
                           "init",
                           false,
                           -1,
                           "bd_check_bdagent_health start \nbd_box_init failed -1 \ntry again but "
                           "bd_box_init failed \n",
                           {"init -1", "init -1"}},
                    Health{"AgentStopped",
                           nullptr,
                           true,
                           -1,
                           "bd_check_bdagent_health start \nbd_box_init failed -1 \ntry again but "
                           "bd_box_init failed \n",
                           {"init -1", "init -1"}}),
    [](const testing::TestParamInfo<Health> &case_info) {
        return std::string(case_info.param.what);
    });

struct Restart {
    const char *what;
    bool china_build;
    // Only "1" holds the restart back; "0" and an empty value both let it happen.
    const char *ap_mode;
    // Has no influence on the expected outcome: -7 restarts just as 0 does.
    int argument;
    bool restarts;
};

void PrintTo(const Restart &restart, std::ostream *out) { *out << restart.what; }

class AgentRestart : public testing::TestWithParam<Restart> {};

TEST_P(AgentRestart, StopsAndStartsTheAgentUnlessChinaBuildOrAccessPoint) {
    pid_t before = running_agent();
    if (GetParam().china_build) fwtest::write_file("/etc/fwutil/china_specific", "1\n");
    tolmNvramConfig_set("enable_ap_mode", GetParam().ap_mode);
    // The log already holds the lines of the first start, so this snapshot is needed to tell which
    // ones the restart adds.
    const std::vector<std::string> control_before = lines(control_log);
    testing::internal::CaptureStdout();
    // The result is 0 whether or not a restart takes place, so the output and the control log have
    // to show which it was.
    EXPECT_EQ(restart_bdagent(GetParam().argument), 0);
    std::string out = testing::internal::GetCapturedStdout();
    if (!GetParam().restarts) {
        EXPECT_EQ(out, "");
        EXPECT_EQ(lines(control_log), control_before) << "a command ran";
        EXPECT_TRUE(alive(before));
        return;
    }
    EXPECT_THAT(out, testing::MatchesRegex("restart_bdagent,[0-9]+, restart bdagent\n"));
    // Waits up to 10 seconds for a new "agent PID" line. The log must be read after this, or that
    // last line could still be absent.
    ASSERT_TRUE(eventually([&] { return last_started_agent() != before; })) << "no new agent";
    std::vector<std::string> added = lines(control_log);
    // Drops the lines known from before: with 2 earlier lines and 5 now, the last 3 remain to be
    // compared.
    added.erase(added.begin(), added.begin() + static_cast<long>(control_before.size()));
    EXPECT_THAT(added,
                ElementsAre("stop", "start", "agent " + std::to_string(last_started_agent())));
    // A killed process that nobody has reaped yet also counts as not alive here.
    EXPECT_FALSE(alive(before));
    EXPECT_TRUE(alive(last_started_agent()));
}

INSTANTIATE_TEST_SUITE_P(Agent, AgentRestart,
                         testing::Values(Restart{"Router", false, "0", 0, true},
                                         Restart{"RouterAnyArgument", false, "", -7, true},
                                         Restart{"ChinaBuild", true, "0", 0, false},
                                         Restart{"AccessPoint", false, "1", 0, false},
                                         Restart{"ChinaBuildAccessPoint", true, "1", 1, false}),
                         [](const testing::TestParamInfo<Restart> &case_info) {
                             return std::string(case_info.param.what);
                         });

// What the flag file's stand-in (platform/biqos) gives every process of the sandbox for it.
constexpr const char *biqos_backing = "/run/proc_net_biqos";

struct Flag {
    const char *what;
    const char *content;  // nullptr: no flag file
    int enabled;
};

void PrintTo(const Flag &flag, std::ostream *out) { *out << flag.what; }

class Biqos : public testing::TestWithParam<Flag> {};

TEST_P(Biqos, OnlyAFirstCharacterOneMeansOn) {
    // A null content leaves the file absent, unlike "", which writes an empty one; both must read
    // as off.
    if (GetParam().content) fwtest::write_file(biqos_backing, GetParam().content);
    EXPECT_EQ(is_biqos_enabled(), GetParam().enabled);
    EXPECT_TRUE(fwtest::file_exists("/proc/net/arp"))
        << "the kernel's own /proc/net must stay visible";
}

// "10 on" is on because its first character is 1, whereas " 1" is off because the leading blank is
// not skipped.
INSTANTIATE_TEST_SUITE_P(Agent, Biqos,
                         testing::Values(Flag{"One", "1\n", 1}, Flag{"OneWithoutNewline", "1", 1},
                                         Flag{"OneFirst", "10 on\n", 1}, Flag{"Zero", "0\n", 0},
                                         Flag{"BlankFirst", " 1\n", 0}, Flag{"Other", "x\n", 0},
                                         Flag{"Empty", "", 0}, Flag{"Missing", nullptr, 0}),
                         [](const testing::TestParamInfo<Flag> &case_info) {
                             return std::string(case_info.param.what);
                         });

TEST(Agent, SetBiqosSwitchesTheFlagOnAndCannotCreateIt) {
    // Must run before the file is written below, as it checks the call against an absent flag.
    EXPECT_NE(set_biqos_enable(), 0) << "no flag file without its module";
    EXPECT_FALSE(fwtest::file_exists(biqos_backing));
    // Starts from off, so that the 1 read afterwards can only come from the call.
    fwtest::write_file(biqos_backing, "0\n");
    EXPECT_EQ(set_biqos_enable(), 0);
    EXPECT_EQ(is_biqos_enabled(), 1);
    // The old content must be replaced, not appended to: "0\n1\n" would still begin with 0 and
    // read as off.
    EXPECT_EQ(fwtest::read_file(biqos_backing), "1\n");
}

}  // namespace
