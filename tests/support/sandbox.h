// SPDX-License-Identifier: MIT
// What tests use of the sandbox: the console file, commands, child processes, files.
#pragma once

#include <functional>
#include <string>
#include <sys/types.h>

namespace fwtest {

// Everything written to /dev/console so far (each write is complete when it returns), and
// forgetting it.
std::string console_text();
void clear_console();

// The whole content of a file ("" when it cannot be read), and writing one (directories made).
std::string read_file(const std::string &path);
void write_file(const std::string &path, const std::string &content, mode_t mode = 0644);
bool file_exists(const std::string &path);
void make_dirs(const std::string &path);

// Runs a shell command line; its exit status.
int shell(const std::string &command);
// Runs a shell command line and returns its standard output.
std::string shell_output(const std::string &command);

// Runs body in a child process; returns the child's pid. The child's exit status is what body
// returns (a failed gtest assertion inside a child does not reach the parent: return non-zero).
pid_t spawn(const std::function<int()> &body);
// Waits for a child and returns its exit status (128 + signal when a signal ended it).
int wait_for(pid_t pid);

}  // namespace fwtest
