# SPDX-License-Identifier: MIT
# What a build takes: a firmware build sets a toolchain file (or compilers and CMAKE_SYSROOT) and
# nothing else; the presets and ./dev turn on what development needs.

# Where the firmware's own libraries come from (cmake/fwshared_platform.cmake).
set(FWSHARED_PLATFORM standins CACHE STRING
    "The firmware's libraries: standins (built here from platform/) or system (found in the sysroot)")
set_property(CACHE FWSHARED_PLATFORM PROPERTY STRINGS standins system)
if(NOT FWSHARED_PLATFORM MATCHES "^(standins|system)$")
  message(FATAL_ERROR "FWSHARED_PLATFORM is standins or system, not '${FWSHARED_PLATFORM}'")
endif()

# CTest's switch: the test suite (and with it the sandbox and the virtual LAN). On for a native
# build, off for a cross build (tests there need a host build's sandbox) and for a build against
# the firmware's own libraries (tests drive the stand-ins).
if(CMAKE_CROSSCOMPILING OR FWSHARED_PLATFORM STREQUAL "system")
  set(fw_testing_default OFF)
else()
  set(fw_testing_default ON)
endif()
option(BUILD_TESTING "Build the test suite (tests/) and the development tools it runs in" ${fw_testing_default})
# A cross build whose tests run on a machine of the target's own architecture (./dev test --target
# armv7-system: an emulated ARM board): the sandbox launcher and the stand-in programs are built
# for the target, test programs run without an emulator and list their cases when CTest starts.
option(FWSHARED_TESTS_ON_TARGET "Cross build: the tests run on the target (launcher and stand-ins built for it)" OFF)
option(FWSHARED_DEMO "Build the demo (programs/fwdemo, ./dev demo)" OFF)
option(FWSHARED_BENCH "Build the benchmarks (bench/, Google Benchmark)" OFF)
option(FWSHARED_FUZZ "Build the libFuzzer targets in fuzz/ (clang; preset fuzz)" OFF)
# The programs are C++ with its runtime and the kernel's headers: on by default where this
# toolchain builds and links such a program (not Debian's musl, which has neither), and then
# configure says in one line what it leaves out.
include(CheckCXXSourceCompiles)
set(CMAKE_REQUIRED_QUIET ON)
check_cxx_source_compiles([[
#include <linux/if_ether.h>
#include <memory>
#include <string>
int main(int argc, char **argv) {
  auto text = std::make_unique<std::string>(argv[0]);
  return static_cast<int>(text->size()) == argc + ETH_ALEN;
}]] FW_HAVE_CXX_RUNTIME)
unset(CMAKE_REQUIRED_QUIET)
option(FWSHARED_PROGRAMS "Build the programs a firmware image takes (device_detect_d, fwctl)" ${FW_HAVE_CXX_RUNTIME})
if(NOT FWSHARED_PROGRAMS AND NOT FW_HAVE_CXX_RUNTIME)
  message(STATUS "fwshared: device_detect_d and fwctl not built: this toolchain does not build and "
                 "link a C++ program (no C++ runtime or no kernel headers for its C library); "
                 "the library is (FWSHARED_PROGRAMS=ON with a toolchain that has them)")
endif()
option(FWSHARED_SANITIZE "Build everything with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(FWSHARED_TSAN "Build everything with ThreadSanitizer" OFF)
option(FWSHARED_VALGRIND "Run every test program, and the programs they start, under valgrind memcheck" OFF)
option(FWSHARED_WERROR "Treat compiler warnings as errors (every preset and CI turn it on)" OFF)
option(FWSHARED_HARDEN
       "Stack protector, _FORTIFY_SOURCE=2 when optimising, full RELRO (off for a toolchain without them)" ON)

# Development tools (the sandbox launcher, the virtual LAN): what the tests, the demo, the
# benchmarks and the fuzz runs are run with. Not part of what a firmware image takes.
if(BUILD_TESTING OR FWSHARED_BENCH OR FWSHARED_FUZZ OR FWSHARED_DEMO)
  set(FWSHARED_DEVTOOLS ON)
else()
  set(FWSHARED_DEVTOOLS OFF)
endif()
if(FWSHARED_DEVTOOLS AND FWSHARED_PLATFORM STREQUAL "system")
  message(FATAL_ERROR "the tests, benchmarks, fuzz targets and demo run on the stand-ins: "
                      "FWSHARED_PLATFORM=standins (or BUILD_TESTING=OFF)")
endif()
