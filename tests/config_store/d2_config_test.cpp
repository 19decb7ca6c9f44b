// SPDX-License-Identifier: MIT
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <cstring>
#include <dirent.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "argv_records.h"
#include "fwshared.h"
#include "sandbox.h"

namespace {

using testing::ElementsAre;
using Call = fwtest::argv_record;

// Runs the get, set and match calls against the sandbox's d2 tool and checks four things: the
// result, the trace on standard output, the argument vectors the tool logged and the files left in
// /tmp. Refused calls must start no process at all, and calls that run the tool must pass keys and
// values through unchanged. Later tests replace the tool with a script that hangs, to see what
// stays behind when the caller is killed and when the tool outlives its time bound. Calls that may
// hang, or must overlap, run in child processes that report through their exit status.
constexpr const char *key = "upCfg[0].UpBaseURL";

// The argument vectors the d2 stand-in was run with, oldest first.
std::vector<Call> d2_calls() { return fwtest::read_argv_records("/tmp/d2/calls.log"); }

// Fills the store through the tool directly, not through the library. The shell sees both texts in
// single quotes, so neither may contain one.
void store(const std::string &name, const std::string &value) {
    ASSERT_EQ(fwtest::shell("d2 -c '" + name + "' '" + value + "'"), 0);
}

// The last process id handed out in the sandbox's PID namespace: unchanged means no child.
int last_pid() { return std::stoi(fwtest::read_file("/proc/sys/kernel/ns_last_pid")); }

// rfind with position 0 can match only at the start of the name, so a file that merely contains
// the prefix is not counted.
std::vector<std::string> leftover_output_files() {
    std::vector<std::string> names;
    DIR *dir = opendir("/tmp");
    while (dirent *entry = readdir(dir))
        if (std::string(entry->d_name).rfind("tmp_d2_file", 0) == 0) names.push_back(entry->d_name);
    closedir(dir);
    return names;
}

struct Refused {
    const char *what;
    bool remove_tool;
    const char *key;
};

// GoogleTest finds this by overload and prints the case by name instead of as raw bytes.
void PrintTo(const Refused &refused, std::ostream *out) { *out << refused.what; }

class NothingRuns : public testing::TestWithParam<Refused> {};

TEST_P(NothingRuns, AllThreeAnswerZeroSilentlyWithoutAChild) {
    if (GetParam().remove_tool) {
        ASSERT_EQ(unlink("/usr/bin/d2"), 0);
    }
    char value[512];
    // The filler makes sure that the empty string checked below was written by the get.
    std::memset(value, 'x', sizeof value);
    testing::internal::CaptureStdout();
    // Nothing else in the sandbox may start a process between here and the comparison, as any fork
    // moves this number.
    int before = last_pid();
    EXPECT_EQ(tolmD2Config_get(GetParam().key, value), 0);
    EXPECT_EQ(tolmD2Config_set(GetParam().key, "v"), 0);
    // An empty prefix matches even a key that is not in the store, once the tool has run (see the
    // D2Match cases). A 0 here therefore means the call was refused, not that the value differed.
    EXPECT_EQ(tolmD2Config_match(GetParam().key, ""), 0);
    EXPECT_EQ(last_pid(), before) << "a child was started";
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_STREQ(value, "");
    EXPECT_TRUE(d2_calls().empty());
}

// The texts of the cases become part of the test names, so they must be unique and made of letters
// and digits.
INSTANTIATE_TEST_SUITE_P(D2, NothingRuns,
                         testing::Values(Refused{"ToolAbsent", true, key},
                                         Refused{"EmptyKey", false, ""},
                                         Refused{"NullKey", false, nullptr}),
                         [](const testing::TestParamInfo<Refused> &case_info) {
                             return std::string(case_info.param.what);
                         });

TEST(D2, GetAndSetRunTheToolAndTraceOnStandardOutput) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(tolmD2Config_set(key, "https://prod.example/UpBackend/"), 1);
    char value[512];
    EXPECT_EQ(tolmD2Config_get(key, value), 1);
    EXPECT_STREQ(value, "https://prod.example/UpBackend/");
    EXPECT_EQ(tolmD2Config_get("absent.key", value), 1);  // the tool ran; it had nothing to say
    EXPECT_STREQ(value, "");
    // The pattern has to cover the whole output, so an extra line fails too. Only the number in
    // parentheses is left open.
    EXPECT_THAT(testing::internal::GetCapturedStdout(),
                testing::MatchesRegex("tolmD2Config_set\\([0-9]+\\) upCfg\\[0\\]\\.UpBaseURL="
                                      "https://prod\\.example/UpBackend/\n"
                                      "tolmD2Config_get\\([0-9]+\\) upCfg\\[0\\]\\.UpBaseURL="
                                      "https://prod\\.example/UpBackend/\n"
                                      "tolmD2Config_get\\([0-9]+\\) absent\\.key=\n"));
    EXPECT_THAT(d2_calls(), ElementsAre(Call{"d2", "-c", key, "https://prod.example/UpBackend/"},
                                        Call{"d2", "-s", key}, Call{"d2", "-s", "absent.key"}));
    EXPECT_TRUE(leftover_output_files().empty());
}

struct MatchCase {
    const char *stored;  // nullptr: the key is not in the store
    const char *expected;
    int result;
};

void PrintTo(const MatchCase &match, std::ostream *out) {
    *out << (match.stored ? '"' + std::string(match.stored) + '"' : std::string("absent"))
         << " begins with \"" << match.expected << "\": " << match.result;
}

class D2Match : public testing::TestWithParam<MatchCase> {};

TEST_P(D2Match, ValueBeginsWithExpected) {
    // Stored before the capture begins, so output of the shell command cannot mix with the trace
    // under test.
    if (GetParam().stored) store("feature.enabled", GetParam().stored);
    testing::internal::CaptureStdout();
    EXPECT_EQ(tolmD2Config_match("feature.enabled", GetParam().expected), GetParam().result);
    // A missing key and an empty value leave the same trace, with nothing after the equals sign.
    std::string stored = GetParam().stored ? GetParam().stored : "";
    // The match gets the value first, so the get's trace line comes before its own. The stored and
    // expected texts go into the pattern unescaped and must hold no regex characters.
    EXPECT_THAT(
        testing::internal::GetCapturedStdout(),
        testing::MatchesRegex("tolmD2Config_get\\([0-9]+\\) feature\\.enabled=" + stored + "\n" +
                              "tolmD2Config_match\\([0-9]+\\) key=feature\\.enabled, " + stored +
                              " " + GetParam().expected + "\n"));
}

// The stored value must begin with the expected one, not the reverse: "true" against "tr" gives 1,
// "tr" against "true" gives 0.
INSTANTIATE_TEST_SUITE_P(D2, D2Match,
                         testing::Values(MatchCase{"true", "tr", 1}, MatchCase{"tr", "true", 0},
                                         MatchCase{"true", "true", 1}, MatchCase{"true", "", 1},
                                         MatchCase{"", "", 1}, MatchCase{nullptr, "", 1},
                                         MatchCase{"false", "true", 0}));

TEST(D2, ShellTextInKeysAndValuesReachesTheToolAsOneArgument) {
    // Each command substitution touches a file of its own, so a marker that appears tells whether
    // the value's $(), its backticks or the key was expanded by a shell.
    const std::string hostile =
        "a b  'single' \"double\"; echo injected; $(touch /tmp/pwned) `touch /tmp/pwned2` |&>*";
    const std::string odd_key = "k $(touch /tmp/pwned3); x";
    ASSERT_EQ(tolmD2Config_set(odd_key.c_str(), hostile.c_str()), 1);
    char value[512];
    ASSERT_EQ(tolmD2Config_get(odd_key.c_str(), value), 1);
    EXPECT_EQ(value, hostile);
    EXPECT_THAT(d2_calls(),
                ElementsAre(Call{"d2", "-c", odd_key, hostile}, Call{"d2", "-s", odd_key}));
    for (const char *marker : {"/tmp/pwned", "/tmp/pwned2", "/tmp/pwned3"})
        EXPECT_FALSE(fwtest::file_exists(marker));
}

// The caller's buffer is 512 bytes, 511 characters and the terminator. A line of 511 comes back
// whole, one of 512 loses its last character, and the cut-off rest is dropped.
TEST(D2, OnlyTheFirstLineUpTo511CharactersComesBack) {
    struct {
        std::string stored, expected;
    } cases[] = {
        {std::string(511, 'a'), std::string(511, 'a')},
        {std::string(512, 'b'), std::string(511, 'b')},
        {std::string(600, 'c') + "\nsecond", std::string(511, 'c')},
        {"first\nsecond line", "first"},
        {"\nafter an empty first line", ""},
    };
    for (const auto &c : cases) {
        ASSERT_EQ(tolmD2Config_set("long.value", c.stored.c_str()), 1);
        // The 16 spare bytes keep their 'Z' unless the get writes beyond the 512 it may use.
        char value[512 + 16];
        std::memset(value, 'Z', sizeof value);
        ASSERT_EQ(tolmD2Config_get("long.value", value), 1);
        EXPECT_EQ(std::string(value), c.expected) << c.stored.substr(0, 20);
        EXPECT_EQ(value[512], 'Z') << "wrote past the 512 bytes it may fill";
    }
}

TEST(D2, ConcurrentGetsInSeveralProcessesReadOnlyTheirOwnOutput) {
    constexpr int processes = 8, rounds = 40;
    // Lengths differ per process, so output mixed up between them shows. The longest is 17 + 1 +
    // 359 = 377 characters, below the 511 a get can return.
    for (int p = 0; p < processes; ++p)
        store("key." + std::to_string(p),
              "value of process " + std::to_string(p) + std::string(100 + p * 37, 'v'));
    std::vector<pid_t> children;
    for (int p = 0; p < processes; ++p)
        children.push_back(fwtest::spawn([p] {
            if (!freopen("/dev/null", "w", stdout))
                return 3;  // the trace lines are not what is tested here
            const std::string name = "key." + std::to_string(p);
            const std::string expected =
                "value of process " + std::to_string(p) + std::string(100 + p * 37, 'v');
            // The exit status separates the causes: 1 for a get that failed, 2 for a value that is
            // not this process's own, 3 for the redirection above.
            for (int round = 0; round < rounds; ++round) {
                char value[512];
                if (tolmD2Config_get(name.c_str(), value) != 1) return 1;
                if (value != expected) return 2;
            }
            return 0;
        }));
    for (pid_t child : children) EXPECT_EQ(fwtest::wait_for(child), 0);
    EXPECT_TRUE(leftover_output_files().empty());
}

TEST(D2, AGetKilledWhileTheToolRunsLeavesNoOutputFile) {
    // A tool that hangs: the caller is killed while it waits, as a stopped service would be.
    fwtest::write_file("/usr/bin/d2", "#!/bin/sh\necho $$ >/tmp/d2_running\nexec sleep 60\n", 0755);
    // exec keeps the process id, so the number the script wrote before it is also that of the
    // sleep.
    pid_t caller = fwtest::spawn([] {
        char value[512];
        return tolmD2Config_get(key, value);
    });
    // Waits up to 100 times 0.1 s for the script to write its id, so the kill below lands while
    // the tool is running.
    for (int tenths = 0; tenths < 100 && fwtest::read_file("/tmp/d2_running").empty(); ++tenths)
        usleep(100000);
    ASSERT_FALSE(fwtest::read_file("/tmp/d2_running").empty());
    EXPECT_TRUE(leftover_output_files().empty())
        << "the output file has a name while the tool runs";
    kill(caller, SIGKILL);
    // wait_for gives 128 plus the signal number for a killed child, here 137.
    EXPECT_EQ(fwtest::wait_for(caller), 128 + SIGKILL);
    // The tool outlives its killed caller and would sleep on for a minute, so it is ended by its
    // recorded id.
    kill(std::stoi(fwtest::read_file("/tmp/d2_running")), SIGKILL);
    EXPECT_TRUE(leftover_output_files().empty());
}


// A tool that prints part of its answer and never exits is ended after its bound (5 s): the get
// returns what a failed run gives, the answer printed until then, and no tool is left running.
TEST(D2, AToolThatNeverExitsIsEndedAfterItsBound) {
    fwtest::write_file("/usr/bin/d2",
                       "#!/bin/sh\necho $$ >/tmp/d2_running\necho partial\nexec sleep 60\n", 0755);
    timespec start{}, end{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    char value[512] = "";
    // The child fills its own copy of value, so the comparison has to happen there and travel back
    // as the exit status.
    pid_t caller = fwtest::spawn([&] {
        alarm(30);  // a get that waits for good ends the child, not the suite
        return tolmD2Config_get(key, value) == 1 && std::string(value) == "partial" ? 0 : 1;
    });
    EXPECT_EQ(fwtest::wait_for(caller), 0);
    clock_gettime(CLOCK_MONOTONIC, &end);
    const long long waited_ms =
        (end.tv_sec - start.tv_sec) * 1000LL + (end.tv_nsec - start.tv_nsec) / 1000000;
    // The lower limit leaves half a second of slack under the 5 s bound. The upper one lies below
    // both the child's 30 s alarm and the script's 60 s sleep, so neither can pass for the bound.
    EXPECT_GE(waited_ms, 4500);
    EXPECT_LT(waited_ms, 20000);
    const int tool = std::stoi(fwtest::read_file("/tmp/d2_running"));
    // Signal 0 only asks whether the process exists. A tool that was ended but not yet reaped
    // would still answer, so ESRCH shows that it was collected as well.
    EXPECT_TRUE(kill(tool, 0) != 0 && errno == ESRCH) << "the tool still runs";
}

}  // namespace
