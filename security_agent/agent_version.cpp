// SPDX-License-Identifier: MIT
// The security agent's versions (firmware copy and installed copy) and its installation from the
// firmware's archive.

#include <cctype>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "common/command.h"
#include "common/debug_line.h"
#include "common/files.h"
#include "common/stdout_line.h"
#include "fwshared.h"
#include "common/text_input.h"

namespace {

constexpr const char *installed_release = "/opt/bitdefender/bitdefender-release";
constexpr const char *firmware_release = "/opt/bit/bd_version";
// An array, not a pointer, so that sizeof counts its characters: 9 with the terminator, hence the
// "- 1" wherever the 8 visible ones are compared or skipped.
constexpr const char version_prefix[] = "VERSION=";
// A release file is a few short lines: 64 KiB is far more than any has.
constexpr std::size_t release_file_bound = 64u << 10;
constexpr int version_piece_size = 63;  // pieces of at most 62 characters
constexpr int installed_copy = 1;
constexpr int firmware_copy = 0;

// Moves the caller's pointer past the separator on a match and leaves it in place otherwise, which
// lets the calls be chained with the number parses.
bool expect(const char *&text, char separator) {
    if (*text != separator) return false;
    ++text;
    return true;
}

// "MAJOR.MINOR.PATCH-BUILD~TAG": four integers and a non-empty tag word (required, not kept).
bool parse_version(const char *text, bd_agent_version &version) {
    // Filled locally and copied out at the end, so a text that fails halfway leaves the caller's
    // version untouched.
    bd_agent_version parsed{};
    // Each step continues where the previous one stopped, and the first mismatch ends the chain:
    // "6.2.1-95~x" gives 6, 2, 1 and 95, while "6.2.1" fails at the '-'.
    if (!fw::parse_int32(text, parsed.major) || !expect(text, '.') ||
        !fw::parse_int32(text, parsed.minor) || !expect(text, '.') ||
        !fw::parse_int32(text, parsed.patch) || !expect(text, '-') ||
        !fw::parse_int32(text, parsed.build) || !expect(text, '~'))
        return false;
    while (std::isspace(static_cast<unsigned char>(*text))) ++text;
    // Blanks alone, such as a line end left after the '~', do not count as a tag.
    if (*text == '\0') return false;
    version = parsed;
    return true;
}

}  // namespace

extern "C" {

// Returns 5 on success and -1 on every failure; the callers here compare with -1 only. A null
// version still gets the line printed, but the result is -1.
FWSHARED_API int get_bd_version(bd_agent_version *version, int source) {
    // Any source other than 1 selects the firmware copy.
    const bool installed = source == installed_copy;
    fw::unique_file file =
        fw::open_bounded(installed ? installed_release : firmware_release, release_file_bound,
                         __func__);
    if (!file) {
        fw::stdout_line(installed ? "Failed to open BD agent file on nand flash\n"
                                  : "Failed to open BD agent file in firmware\n");
        return -1;
    }
    char piece[version_piece_size];
    bool found = false;
    while (fw::read_line_head(file.get(), piece, sizeof piece)) {
        // The prefix must open the piece, and the first match wins; piece keeps that line for the
        // parse after the loop.
        if (std::strncmp(piece, version_prefix, sizeof version_prefix - 1) == 0) {
            fw::stdout_line(
                installed ? "BD agent version on flash %s\n" : "BD agent version in firmware %s\n",
                piece);
            found = true;
            break;
        }
    }
    if (!found) fw::debug_line(__func__, "no %s line", version_prefix);
    if (!found || !version) return -1;
    if (parse_version(piece + sizeof version_prefix - 1, *version)) return 5;
    fw::debug_line(__func__, "\"%s\" is not MAJOR.MINOR.PATCH-BUILD~TAG", piece);
    return -1;
}

// Reads the installed copy, so the start sequence calls it after the install step. On failure the
// stored bd_version stays as it was.
FWSHARED_API void set_bd_version(void) {
    bd_agent_version version{};
    if (get_bd_version(&version, installed_copy) == -1) {
        fw::stdout_line("Failed to get bd version from nand flash\n");
        return;
    }
    fw::stdout_line("set bd_version to %d.%d.%d\n", version.major, version.minor, version.patch);
    // The firmware's command buffer holds 31 characters; a cut command would store a wrong version.
    char command[32];
    // The fixed text takes 21 of the 31 characters, leaving 10 for the numbers and their two dots:
    // 12.34.5678 just fits. BUILD is not stored.
    int length = std::snprintf(command, sizeof command, "nvram set bd_version=%d.%d.%d",
                               version.major, version.minor, version.patch);
    // snprintf returns the length the whole text needs, so 32 or more means it was cut.
    if (length < 0 || length >= static_cast<int>(sizeof command)) {
        fw::stdout_line("bd_version %d.%d.%d is too long for the nvram command, not set\n",
                        version.major, version.minor, version.patch);
        return;
    }
    fw::run_fixed_command(command);  // the nvram tool's status is not looked at
}

// 1 only when both versions can be read and the firmware's is higher; 0 therefore also covers an
// unreadable copy.
FWSHARED_API int bd_newer_in_firmware(void) {
    bd_agent_version firmware{}, installed{};
    if (get_bd_version(&firmware, firmware_copy) == -1) {
        fw::stdout_line("Failed to get bd version from firmware\n");
        return 0;
    }
    if (get_bd_version(&installed, installed_copy) == -1) {
        fw::stdout_line("Failed to get bd version from nand flash\n");
        return 0;
    }
    fw::stdout_line("BD version in firmware %d.%d.%d-%d\n", firmware.major, firmware.minor,
                    firmware.patch, firmware.build);
    fw::stdout_line("BD version on nand flash %d.%d.%d-%d\n", installed.major, installed.minor,
                    installed.patch, installed.build);
    const std::int32_t ours[] = {firmware.major, firmware.minor, firmware.patch, firmware.build};
    const std::int32_t theirs[] = {installed.major, installed.minor, installed.patch,
                                   installed.build};
    // The first differing field decides, most significant first, and compares as a number:
    // 1.2.3-10 is newer than 1.2.3-9.
    for (int field = 0; field < 4; ++field) {
        if (ours[field] == theirs[field]) continue;
        if (ours[field] > theirs[field]) {
            fw::stdout_line(
                "The BD agent on firmware is newer than that on nand, willunzip the tar file to "
                "flash\n");
            return 1;
        }
        // A lower field settles it: with 1.9.0 against 2.0.0 the 9 must not be looked at.
        break;
    }
    fw::stdout_line(
        "The BD agent on firmware is not newer than that on nand, no need to unzip the tar file on "
        "flash\n");
    return 0;
}

// Passes on the command's status; install_if_missing unpacks once more when it is -1.
FWSHARED_API int bd_untar_check(void) {
    return fw::run_fixed_command("tar -xf /opt/bit/bitdefender.tar -C /tmp/media/nand/");
}

// Uses lstat because stat would follow the link and describe its target. A null path or a failed
// lstat gives 0, the same as a path that is no link.
FWSHARED_API int is_symlink(const char *path) {
    struct stat info {};
    if (!path || lstat(path, &info) != 0) {
        if (path) fw::debug_errno(__func__, "lstat %s", path);
        fw::stdout_line("symlink check error.\n");
        return 0;
    }
    fw::stdout_line(">>>>> p_statbuf.st_mode=%d\n", static_cast<int>(info.st_mode));
    fw::stdout_line(">>>>> p_statbuf.st_mode is link=%d\n",
                    static_cast<int>(info.st_mode & 0xF000));
    // The top four mode bits hold the file type, 0xA000 for a link: 0xA1FF masks to 0xA000, a
    // regular file's 0x81A4 to 0x8000.
    if ((info.st_mode & 0xF000) == 0xA000) {
        fw::stdout_line("%s is a symbolic link\n", path);
        return 1;
    }
    fw::stdout_line("%s is not a symbolic link\n", path);
    return 0;
}

}  // extern "C"
