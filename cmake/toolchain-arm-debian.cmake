# Shared part of the ARM toolchain files: Debian's cross compiler for FW_ARM_TRIPLE and the
# packages of this machine for that architecture (multiarch: libraries under /usr/lib/TRIPLE,
# headers under /usr/include). Programs built here run on this machine under qemu-arm-static.
#
# CMAKE_C_COMPILER / CMAKE_CXX_COMPILER given on the command line stand (clang and clang++ take
# the triple as their target); CMAKE_FIND_ROOT_PATH given there is searched before the cross C
# library's own directory.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_LIBRARY_ARCHITECTURE ${FW_ARM_TRIPLE})

# CMake takes nm, strip, readelf... with the compilers' prefix (the interface and footprint tests
# read the library with them).
if(NOT CMAKE_C_COMPILER)
  set(CMAKE_C_COMPILER ${FW_ARM_TRIPLE}-gcc)
endif()
if(NOT CMAKE_CXX_COMPILER)
  set(CMAKE_CXX_COMPILER ${FW_ARM_TRIPLE}-g++)
endif()
set(CMAKE_C_COMPILER_TARGET ${FW_ARM_TRIPLE})
set(CMAKE_CXX_COMPILER_TARGET ${FW_ARM_TRIPLE})

# Build tools come from the build machine, everything linked from the target's side.
set(FW_ARM_SYSROOT /usr/${FW_ARM_TRIPLE})
list(APPEND CMAKE_FIND_ROOT_PATH ${FW_ARM_SYSROOT})
list(REMOVE_DUPLICATES CMAKE_FIND_ROOT_PATH)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# The cross C library's loader and libraries (libc, libstdc++ of the test programs) sit under
# /usr/TRIPLE; the multiarch ones (cJSON) under /usr/lib/TRIPLE, or under an extra root's. The
# library path makes the loader take libc from the same build as itself.
set(FW_ARM_LIBRARY_PATH ${FW_ARM_SYSROOT}/lib)
foreach(root ${CMAKE_FIND_ROOT_PATH})
  if(NOT root STREQUAL FW_ARM_SYSROOT)
    string(APPEND FW_ARM_LIBRARY_PATH ":${root}/usr/lib/${FW_ARM_TRIPLE}")
  endif()
endforeach()
string(APPEND FW_ARM_LIBRARY_PATH ":/usr/lib/${FW_ARM_TRIPLE}")
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm-static -L ${FW_ARM_SYSROOT} -E LD_LIBRARY_PATH=${FW_ARM_LIBRARY_PATH})
