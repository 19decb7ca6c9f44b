// SPDX-License-Identifier: MIT
#include "bench.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fwbench {

// SkipWithError does not leave the calling function, so ok is handed back for the caller to return
// on.
bool require(benchmark::State &state, bool ok, const char *what) {
    if (!ok) state.SkipWithError(what);
    return ok;
}

int run(int argc, char **argv, bool (*setup)()) {
    const char *inside = std::getenv("FWSANDBOX");
    if (!inside || std::strcmp(inside, "1") != 0) {
        std::fprintf(stderr, "%s: run me through fwsandbox (./dev bench does)\n", argv[0]);
        return 2;
    }
    // Initialize takes the flags it knows out of argv; whatever remains is reported as
    // unrecognized.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    if (setup && !setup()) {
        std::fprintf(stderr, "%s: setting up the sandbox failed\n", argv[0]);
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

bool write_file(const std::string &path, const std::string &content) {
    // Starting at 1 skips the leading slash: "/tmp/bench/.keep" makes "/tmp", then "/tmp/bench".
    // The mkdir results are ignored because existing folders fail too; a folder really absent
    // shows up in fopen.
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1))
        mkdir(path.substr(0, slash).c_str(), 0755);
    FILE *file = std::fopen(path.c_str(), "w");
    if (!file) return false;
    bool written = std::fwrite(content.data(), 1, content.size(), file) == content.size();
    // fclose comes first so that the file is closed even after a short write, and a failed flush
    // counts.
    return std::fclose(file) == 0 && written;
}

}  // namespace fwbench
