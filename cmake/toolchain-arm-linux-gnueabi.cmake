# Cross build for soft-float ARM firmware: 32-bit ARM EABI with floating-point arguments in core
# registers (Debian's armel), with Debian's g++-arm-linux-gnueabi. The compiler's defaults are
# Debian's armel baseline (ARMv5TE, no FPU instructions), which also runs on ARMv7 cores; a
# firmware build for ARMv7 soft-float adds its -march/-mcpu to CMAKE_C_FLAGS / CMAKE_CXX_FLAGS.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(FW_ARM_TRIPLE arm-linux-gnueabi)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-arm-debian.cmake)
