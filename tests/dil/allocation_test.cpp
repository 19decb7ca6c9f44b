// SPDX-License-Identifier: MIT
// Node allocations that fail: this program's calloc stands in front of the C library's (the
// library's calls reach it first) and refuses node-sized requests once a budget is spent.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <dlfcn.h>
#include <string>
#include <vector>

#include "dil_support.h"
#include "fwshared.h"

namespace {

using calloc_function = void *(*)(size_t, size_t);

std::atomic<int> node_budget{-1};  // node allocations still granted; -1: no limit
calloc_function next_calloc = nullptr;
thread_local bool resolving = false;

}  // namespace

extern "C" void *calloc(size_t count, size_t size) {
    if (!next_calloc) {
        // dlsym may ask for memory itself; it copes with none.
        if (resolving) return nullptr;
        resolving = true;
        next_calloc = reinterpret_cast<calloc_function>(dlsym(RTLD_NEXT, "calloc"));
        resolving = false;
        if (!next_calloc) return nullptr;
    }
    if (size == sizeof(DevIdNode) && count == 1 && node_budget.load() >= 0 &&
        node_budget.fetch_sub(1) <= 0) {
        errno = ENOMEM;
        return nullptr;
    }
    return next_calloc(count, size);
}

namespace {

struct AllocationStop : testing::Test {
    void SetUp() override {
        for (int index : {0, 2, 7, 100, 255}) {
            char mac[18];
            std::snprintf(mac, sizeof mac, "02:00:5E:10:00:%02X", index);
            diltest::seed({{"mac_text", mac}, {"link_state", "UP"}}, index);
        }
    }
    void TearDown() override { node_budget = -1; }
};

std::vector<std::string> macs(const DevIdNode *node) {
    std::vector<std::string> list;
    for (; node; node = node->next) list.push_back(node->srcBasic.devMacAddr);
    return list;
}

TEST_F(AllocationStop, ReadingStopsAtTheIndexAndHandsBackWhatWasRead) {
    node_budget = 3;
    DevIdNode *head = nullptr;
    diltest::stdout_capture out;
    EXPECT_EQ(libDAL_dil_readDevIdTable(&head), 0);
    std::string text = out.text();
    node_budget = -1;
    EXPECT_THAT(macs(head), testing::ElementsAre("02:00:5E:10:00:00", "02:00:5E:10:00:02",
                                                 "02:00:5E:10:00:07"));
    EXPECT_THAT(text, testing::HasSubstr("index: 7\n"));
    EXPECT_THAT(text, testing::Not(testing::HasSubstr("index: 100")));
    EXPECT_EQ(libDAL_dil_removeDevIdTable(&head), 0);
}

TEST_F(AllocationStop, NoNodeAtAllIsAnEmptyList) {
    node_budget = 0;
    DevIdNode *head = nullptr;
    EXPECT_EQ(libDAL_dil_readDevIdTable(&head), 0);
    EXPECT_EQ(head, nullptr);
    node_budget = 2;
    EXPECT_EQ(libDAL_dil_getDevNumByState(1), 2);  // counts what could be read
    node_budget = -1;
    EXPECT_EQ(libDAL_dil_getDevNumByState(1), 5);
}

}  // namespace
