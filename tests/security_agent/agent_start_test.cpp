// SPDX-License-Identifier: MIT
// The start sequence end to end: every case waits as long as the real start does (9 seconds and
// more), so each is a test of its own and they run side by side.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

#include "agent_fixture.h"
#include "argv_records.h"
#include "fwshared.h"
#include "nvram/nvram.h"
#include "sandbox.h"

namespace {

using namespace agent_test;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

int tarvo_calls = 0;

}  // namespace

// The library's hook, replaced here to count the calls: it is an exported function, so the
// library's own call goes through the dynamic linker to this definition.
extern "C" void tarvo_status_changed(void) { ++tarvo_calls; }

namespace {

constexpr const char *guster = "insmod /lib/modules/4.1.52/extra/guster.ko";

struct AgentStart : testing::Test {
    void SetUp() override { firmware_copy("7.81.12-999~x"); }
    std::string start() {
        testing::internal::CaptureStdout();
        EXPECT_EQ(start_bdagent(), 0);
        return testing::internal::GetCapturedStdout();
    }
};

TEST_F(AgentStart, MissingAgentIsUnpackedFirstThenStartedAndCheckedOnce) {
    std::string out = start();
    EXPECT_EQ(out.rfind("cannot find bitdefender folder, untar bd agent\n", 0), 0u) << out;
    EXPECT_TRUE(in_order(
        out, {"set bd_version to 7.81.12\n", "UpBaseURL=\n",
              "/***** Set BD agent to production *****/\n", "bd_check_bdagent_health start \n",
              "bd_box_get_version_info 0 -1\n", "bd_box_get_version_info 0 -2\n",
              "bd_box_get_version_info 0 -3\n", "bdagent version_info: 7.81.12-999~x\n"}));
    EXPECT_EQ(occurrences(out, "bd_check_bdagent_health start "), 1);
    EXPECT_THAT(out, Not(HasSubstr("failed")));
    EXPECT_EQ(lines(broker_log), healthy_check);
    EXPECT_THAT(lines(kmod_log), ElementsAre(guster));
    EXPECT_TRUE(fwtest::file_exists("/run/kmod/modules/guster"));
    EXPECT_EQ(tarvo_calls, 1);
    EXPECT_STREQ(tolmNvramConfig_get("bd_version"), "7.81.12");
    EXPECT_STREQ(tolmNvramConfig_get("trigger_tarvo_event"), "");
    EXPECT_TRUE(fwtest::file_exists("/opt/bitdefender/lib/libbdbroker.so"));
    char link[64] = {};
    ASSERT_GT(readlink("/opt/bitdefender/bin/bdleases", link, sizeof link - 1), 0);
    EXPECT_STREQ(link, "bdleases-ng");
    EXPECT_TRUE(alive(last_started_agent()));
}

TEST_F(AgentStart, PresentAgentIsNotUnpackedButItsVersionIsPublished) {
    install_from_archive();
    write_release("/opt/bitdefender/bitdefender-release", "VERSION=7.80.1-5~y\n");
    std::string out = start();
    EXPECT_THAT(out, Not(HasSubstr("cannot find bitdefender folder")));
    EXPECT_THAT(out, HasSubstr("bdagent version_info: 7.80.1-5~y\n"));
    EXPECT_THAT(fwtest::read_file("/opt/bitdefender/bitdefender-release"),
                HasSubstr("VERSION=7.80.1-5~y\n"));
    EXPECT_STREQ(tolmNvramConfig_get("bd_version"), "7.80.1");
    EXPECT_EQ(lines(broker_log), healthy_check);
    EXPECT_EQ(tarvo_calls, 1);
}

struct Backend {
    const char *what;
    const char *stored;  // nullptr: no configuration store at all
    bool staging;
};

void PrintTo(const Backend &backend, std::ostream *out) { *out << backend.what; }

class AgentBackend : public AgentStart, public testing::WithParamInterface<Backend> {};

TEST_P(AgentBackend, StagingOrQaInTheStoredUrlSwitchesToTheStagingBackend) {
    if (GetParam().stored) {
        ASSERT_EQ(tolmD2Config_set("upCfg[0].UpBaseURL", GetParam().stored), 1);
    } else {
        ASSERT_EQ(unlink("/usr/bin/d2"), 0);
    }
    std::string out = start();
    EXPECT_THAT(out, HasSubstr(std::string("UpBaseURL=") +
                               (GetParam().stored ? GetParam().stored : "") + "\n"));
    char value[512] = {};
    if (GetParam().staging) {
        EXPECT_THAT(out, HasSubstr("/***** Set BD agent to qa *****/\n"));
        EXPECT_THAT(lines(cloud_log), ElementsAre("set_server qa"));
        ASSERT_EQ(tolmD2Config_get("upCfg[0].UpBaseURL", value), 1);
        EXPECT_STREQ(value, FWSHARED_STAGING_UPDATE_BACKEND_URL);
    } else {
        EXPECT_THAT(out, HasSubstr("/***** Set BD agent to production *****/\n"));
        EXPECT_TRUE(lines(cloud_log).empty());
        if (GetParam().stored) {
            EXPECT_EQ(tolmD2Config_get("upCfg[0].UpBaseURL", value), 1);
            EXPECT_STREQ(value, GetParam().stored);
        }
    }
    EXPECT_EQ(lines(broker_log), healthy_check);  // started either way
}

INSTANTIATE_TEST_SUITE_P(
    AgentStart, AgentBackend,
    testing::Values(Backend{"StoreAbsent", nullptr, false},
                    Backend{"Production", "https://upgrade.vendor.example/UpBackend/", false},
                    Backend{"Staging", "https://upgrade-staging.vendor.example/UpBackend/", true},
                    Backend{"Qa", "https://qa.vendor.example/UpBackend/", true}),
    [](const testing::TestParamInfo<Backend> &case_info) {
        return std::string(case_info.param.what);
    });

// An installed agent that starts but never answers, as a corrupted flash copy would.
constexpr const char *hung_agent =
    "#!/bin/sh\n"
    "case $1 in\n"
    "  start) \"$0\" hang </dev/null >/dev/null 2>&1 & ;;\n"
    "  hang) while :; do sleep 1; done ;;\n"
    "esac\n";

pid_t start_hung_agent() {
    return fwtest::spawn([] {
        execl("/opt/bitdefender/bin/bd", "/opt/bitdefender/bin/bd", "hang",
              static_cast<char *>(nullptr));
        return 127;
    });
}

std::vector<std::string> kills_of(pid_t pid) {
    std::vector<std::string> found;
    for (const auto &record : fwtest::read_argv_records(eval_log))
        if (record.size() == 4 && record[3] == std::to_string(pid))
            found.push_back(record[0] + " " + record[1] + " " + record[2]);
    return found;
}

TEST_F(AgentStart, UnhealthyTwiceKillsTheAgentsAndRebuildsOnceWithTheModuleOnlyThen) {
    install_from_archive();
    fwtest::write_file("/opt/bitdefender/bin/bd", hung_agent, 0755);
    pid_t first = start_hung_agent(), second = start_hung_agent();
    ASSERT_TRUE(eventually([&] {
        return fwtest::read_file("/proc/" + std::to_string(second) + "/cmdline").find("hang") !=
               std::string::npos;
    }));
    // Both outlive the slowest run (an emulated ARM board takes over a minute): the sandbox
    // ends them with the test.
    pid_t bystander = fwtest::spawn([] {
        execlp("sleep", "sleep", "3600", static_cast<char *>(nullptr));
        return 127;
    });
    // A process the listing shows as the agent's that runs something else by the time of the
    // kill, as a pid reused in that second would: the ps on PATH marks the listing taken.
    std::string real_ps = fwtest::shell_output("command -v ps");
    real_ps.erase(real_ps.find_last_not_of('\n') + 1);
    fwtest::write_file("/tmp/bin/ps", "#!/bin/sh\n" + real_ps + " \"$@\"\ntouch /tmp/listed\n",
                       0755);
    setenv("PATH", ("/tmp/bin:" + std::string(getenv("PATH"))).c_str(), 1);
    fwtest::write_file(
        "/opt/bitdefender/bin/bd-helper",
        "#!/bin/sh\nwhile [ ! -e /tmp/listed ]; do sleep 0.05; done\nexec sleep 3600\n", 0755);
    pid_t reused = fwtest::spawn([] {
        execl("/opt/bitdefender/bin/bd-helper", "bd-helper", static_cast<char *>(nullptr));
        return 127;
    });
    ASSERT_TRUE(eventually([&] {
        return fwtest::read_file("/proc/" + std::to_string(reused) + "/cmdline")
                   .find("/opt/bitdefender/bin/bd-helper") != std::string::npos;
    }));

    std::string out = start();

    EXPECT_TRUE(
        in_order(out, {"set bd_version to 7.81.12\n", "bd_check_bdagent_health start \n",
                       "bd_box_init failed -1 \n", "try again but bd_box_init failed \n",
                       "check bd health failed, restart bd..\n", "bd_check_bdagent_health start \n",
                       "try again but bd_box_init failed \n",
                       "check bd health failed again., remove bd and try to re-install.\n",
                       "##### killall_bd_process\n",
                       "2nd run bd_box_get_version_info failed, will re-build bd agent\n",
                       "cannot find bitdefender folder, untar bd agent\n",
                       "set bd_version to 7.81.12\n", "bdagent version_info: 7.81.12-999~x\n"}));
    EXPECT_EQ(occurrences(out, "2nd run"), 1);
    EXPECT_EQ(occurrences(out, "cannot find bitdefender folder"), 1);
    EXPECT_EQ(fwtest::wait_for(first), 128 + SIGKILL);
    EXPECT_EQ(fwtest::wait_for(second), 128 + SIGKILL);
    EXPECT_THAT(kills_of(first), ElementsAre(">/dev/console kill -9"));
    EXPECT_THAT(kills_of(second), ElementsAre(">/dev/console kill -9"));
    EXPECT_THAT(out, HasSubstr(">>killall " + std::to_string(first) + "\n"));
    EXPECT_TRUE(kills_of(bystander).empty());
    EXPECT_TRUE(kills_of(getpid()).empty());
    EXPECT_TRUE(alive(bystander));
    EXPECT_TRUE(fwtest::file_exists("/tmp/listed"));
    EXPECT_TRUE(kills_of(reused).empty());
    EXPECT_THAT(out, Not(HasSubstr(">>killall " + std::to_string(reused) + "\n")));
    EXPECT_TRUE(alive(reused));
    EXPECT_THAT(lines(kmod_log), ElementsAre(guster));
    EXPECT_EQ(tarvo_calls, 1);
    EXPECT_STREQ(tolmNvramConfig_get("trigger_tarvo_event"), "1");
    EXPECT_EQ(fwtest::read_file("/opt/bitdefender/bin/bd").find("#!/bin/sh"), std::string::npos)
        << "the rebuild did not replace the broken agent";
    EXPECT_TRUE(alive(last_started_agent()));
}

TEST_F(AgentStart, ARebuildThatStaysUnhealthyGoesOnAndThereIsNoThirdPass) {
    install_from_archive();
    ASSERT_EQ(fwtest::shell("bdagent fault init"), 0);

    std::string out = start();

    EXPECT_EQ(occurrences(out, "2nd run"), 1);
    EXPECT_EQ(occurrences(out, "cannot find bitdefender folder"), 1);  // the rebuild's unpack only
    EXPECT_EQ(occurrences(out, "bd_check_bdagent_health start "), 4);
    EXPECT_EQ(occurrences(out, "check bd health failed again., remove bd and try to re-install.\n"),
              2);
    EXPECT_EQ(lines(broker_log),
              std::vector<std::string>(8, "init -1"));  // never an uninit without an init
    EXPECT_THAT(lines(kmod_log), ElementsAre(guster));
    EXPECT_EQ(tarvo_calls, 1);
    // The agent of the first pass ran (the broker refused it) and was killed before the rebuild.
    std::vector<std::string> agents;
    for (const std::string &line : lines(control_log))
        if (line.rfind("agent ", 0) == 0) agents.push_back(line.substr(6));
    ASSERT_EQ(agents.size(), 2u);
    EXPECT_THAT(kills_of(std::stoi(agents[0])), ElementsAre(">/dev/console kill -9"));
}

// The stored URL is read whole, up to the 511 characters a get may give: a "staging" that stands
// beyond the first 255 still counts (and the read does not overrun the value's buffer).
const std::string long_staging_url =
    "https://" + std::string(290, 'a') + ".staging.vendor.example/UpBackend/";

INSTANTIATE_TEST_SUITE_P(UrlLength, AgentBackend,
                         testing::Values(Backend{"StagingBeyondTheFirst255Characters",
                                                 long_staging_url.c_str(), true}),
                         [](const testing::TestParamInfo<Backend> &case_info) {
                             return std::string(case_info.param.what);
                         });

}  // namespace
