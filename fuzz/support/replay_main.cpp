// SPDX-License-Identifier: MIT
// main() of a fuzz target outside libFuzzer: runs it once over every file named or found in the
// directories named (in name order). The test suite replays the seeds and the regression inputs
// this way, with the build's own sanitizers. Runs only inside fwsandbox.

// 64-bit inode numbers and offsets on 32-bit ARM too: stat and readdir would fail on them.
#define _FILE_OFFSET_BITS 64

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);

namespace {

std::vector<std::string> inputs_in(const std::string &path) {
    std::vector<std::string> inputs;
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return inputs;  // a target without regressions yet
    if (!S_ISDIR(info.st_mode)) return {path};
    DIR *dir = opendir(path.c_str());
    if (!dir) return inputs;
    while (dirent *entry = readdir(dir)) {
        std::string file = path + "/" + entry->d_name;
        if (entry->d_name[0] != '.' && stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode))
            inputs.push_back(file);
    }
    closedir(dir);
    std::sort(inputs.begin(), inputs.end());
    return inputs;
}

std::vector<std::uint8_t> content_of(const std::string &path) {
    std::vector<std::uint8_t> bytes;
    FILE *file = std::fopen(path.c_str(), "rb");
    if (!file) {
        std::fprintf(stderr, "%s: cannot read\n", path.c_str());
        std::exit(1);
    }
    std::uint8_t buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(file);
    return bytes;
}

}  // namespace

int main(int argc, char **argv) {
    const char *inside = std::getenv("FWSANDBOX");
    if (!inside || std::strcmp(inside, "1") != 0) {
        std::fprintf(stderr, "%s: run me through fwsandbox (ctest does)\n", argv[0]);
        return 2;
    }
    std::size_t replayed = 0;
    for (int i = 1; i < argc; ++i) {
        for (const std::string &input : inputs_in(argv[i])) {
            std::fprintf(stderr, "replay %s\n", input.c_str());
            std::vector<std::uint8_t> bytes = content_of(input);
            // A copy of exactly the input's size, as libFuzzer hands it over.
            auto *copy = static_cast<std::uint8_t *>(std::malloc(bytes.size() ? bytes.size() : 1));
            if (!bytes.empty()) std::memcpy(copy, bytes.data(), bytes.size());
            LLVMFuzzerTestOneInput(copy, bytes.size());
            std::free(copy);
            ++replayed;
        }
    }
    std::fprintf(stderr, "%zu inputs replayed\n", replayed);
    return replayed ? 0 : 1;
}
