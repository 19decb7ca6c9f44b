# SPDX-License-Identifier: MIT
# Cross build for soft-float ARM firmware: 32-bit ARMv7-A EABI with floating-point arguments in
# core registers and no FPU instructions (Debian's armel ABI), with Debian's g++-arm-linux-gnueabi.
# The compiler's own default is Debian's armel baseline, ARMv5TE, which has no exclusive loads and
# stores and so no lock-free atomics (the library needs them); router cores are ARMv7, and
# Thumb-2 (as the armhf compiler's default) keeps the library small. Code for ARMv7-A soft-float
# links with the ARMv5TE armel libraries: the calling convention is the same.
set(CMAKE_SYSTEM_PROCESSOR armv7)
set(FW_ARM_TRIPLE arm-linux-gnueabi)
set(CMAKE_C_FLAGS_INIT "-march=armv7-a -mthumb -mfloat-abi=soft")
set(CMAKE_CXX_FLAGS_INIT "-march=armv7-a -mthumb -mfloat-abi=soft")
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-arm-debian.cmake)
