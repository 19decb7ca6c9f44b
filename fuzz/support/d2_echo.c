// SPDX-License-Identifier: MIT
/* Stands in for /usr/bin/d2 in the d2_output fuzz target: prints /tmp/fuzz/d2_output as it is
 * and writes its arguments, one per line after their count, to /tmp/fuzz/d2_arguments. */
#include <stdio.h>

int main(int argc, char **argv) {
    FILE *arguments = fopen("/tmp/fuzz/d2_arguments", "w");
    if (arguments) {
        fprintf(arguments, "%d\n", argc);
        for (int i = 0; i < argc; ++i) fprintf(arguments, "%s\n", argv[i]);
        fclose(arguments);
    }
    FILE *output = fopen("/tmp/fuzz/d2_output", "rb");
    if (!output) return 1;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, output)) > 0) fwrite(buffer, 1, n, stdout);
    fclose(output);
    return 0;
}
