// SPDX-License-Identifier: MIT
// main() of every test program: refuses to run outside the sandbox, where the library's fixed
// paths, segments and interfaces would be the machine's own.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

int main(int argc, char **argv) {
    const char *inside = std::getenv("FWSANDBOX");
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--gtest_list_tests", 18) == 0) listing = true;
    if (!listing && (!inside || std::strcmp(inside, "1") != 0)) {
        std::fprintf(stderr, "%s: run me through fwsandbox (ctest does)\n", argv[0]);
        return 2;
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
