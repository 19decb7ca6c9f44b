# Cross build for the router: 32-bit ARMv7, hard-float EABI, with Debian's cross compiler and the
# armhf packages of this machine (multiarch: libraries under /usr/lib/arm-linux-gnueabihf, headers
# under /usr/include). Programs built here run on this machine under qemu-arm-static.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR armv7)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)

# CMake takes nm, strip, readelf... with the compilers' prefix (the interface and footprint tests
# read the library with them).
set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)

# The compiler's defaults are the router's ABI: ARMv7-A, Thumb-2, VFP, hard-float EABI (the armhf
# libraries linked here are built the same way).

# Build tools come from the build machine, everything linked from the armhf side.
set(CMAKE_FIND_ROOT_PATH /usr/arm-linux-gnueabihf)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# The cross C library's loader and libraries (libc, libstdc++ of the test programs) sit under
# /usr/arm-linux-gnueabihf; the multiarch ones (cJSON) under /usr/lib/arm-linux-gnueabihf. The
# library path makes the loader take libc from the same build as itself.
set(FW_ARM_SYSROOT /usr/arm-linux-gnueabihf)
set(FW_ARM_LIBRARY_PATH ${FW_ARM_SYSROOT}/lib:/usr/lib/arm-linux-gnueabihf)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm-static -L ${FW_ARM_SYSROOT} -E LD_LIBRARY_PATH=${FW_ARM_LIBRARY_PATH})
