# SPDX-License-Identifier: MIT
# Cross build for the router: 32-bit ARMv7, hard-float EABI (Debian's armhf), with Debian's
# g++-arm-linux-gnueabihf. The compiler's defaults are the router's ABI: ARMv7-A, Thumb-2, VFPv3-D16,
# floating-point arguments in VFP registers (the armhf libraries linked here are built the same way).
set(CMAKE_SYSTEM_PROCESSOR armv7)
set(FW_ARM_TRIPLE arm-linux-gnueabihf)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-arm-debian.cmake)
