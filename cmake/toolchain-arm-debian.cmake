# SPDX-License-Identifier: MIT
# Shared part of the ARM toolchain files: Debian's cross compiler for FW_ARM_TRIPLE. Programs
# built here run on this machine under qemu-arm-static.
#
# Everything the build links or includes comes from the target's root only, never from the build
# machine: CMAKE_SYSROOT when given (a firmware's staging), else the compiler's own root, which
# for Debian's cross compilers is / laid out for multiarch (the target's packages, such as
# libcjson-dev:armhf, under /usr/lib/TRIPLE, their headers in /usr/include, which the compiler
# searches itself), together with the cross C library under /usr/TRIPLE. CMAKE_FIND_ROOT_PATH
# given on the command line is searched first.
#
# CMAKE_C_COMPILER / CMAKE_CXX_COMPILER given on the command line stand (clang and clang++ take
# the triple as their target).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_LIBRARY_ARCHITECTURE ${FW_ARM_TRIPLE})

if(NOT CMAKE_C_COMPILER)
  set(CMAKE_C_COMPILER ${FW_ARM_TRIPLE}-gcc)
endif()
if(NOT CMAKE_CXX_COMPILER)
  set(CMAKE_CXX_COMPILER ${FW_ARM_TRIPLE}-g++)
endif()
set(CMAKE_C_COMPILER_TARGET ${FW_ARM_TRIPLE})
set(CMAKE_CXX_COMPILER_TARGET ${FW_ARM_TRIPLE})
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-arm-binutils.cmake)

set(FW_ARM_SYSROOT /usr/${FW_ARM_TRIPLE})
if(NOT CMAKE_SYSROOT)
  list(APPEND CMAKE_FIND_ROOT_PATH / ${FW_ARM_SYSROOT})
  list(REMOVE_DUPLICATES CMAKE_FIND_ROOT_PATH)
else()
  # Debian's cross compiler keeps its C library and C++ runtime under /usr/TRIPLE whatever the
  # sysroot: a link resolves the needs of the sysroot's libraries (libstdc++ of a C++ one) there.
  foreach(kind EXE SHARED MODULE)
    set(CMAKE_${kind}_LINKER_FLAGS_INIT "-Wl,-rpath-link,${FW_ARM_SYSROOT}/lib")
  endforeach()
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The cross C library's loader and libraries (libc, libstdc++ of the test programs) sit under
# /usr/TRIPLE; the multiarch ones (cJSON) under /usr/lib/TRIPLE, or under an extra root's or the
# sysroot's. The library path makes the loader take libc from the same build as itself.
set(FW_ARM_LIBRARY_PATH ${FW_ARM_SYSROOT}/lib)
foreach(root ${CMAKE_FIND_ROOT_PATH} ${CMAKE_SYSROOT})
  if(NOT root STREQUAL FW_ARM_SYSROOT AND NOT root STREQUAL "/")
    string(APPEND FW_ARM_LIBRARY_PATH ":${root}/usr/lib/${FW_ARM_TRIPLE}")
  endif()
endforeach()
string(APPEND FW_ARM_LIBRARY_PATH ":/usr/lib/${FW_ARM_TRIPLE}")
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm-static -L ${FW_ARM_SYSROOT} -E LD_LIBRARY_PATH=${FW_ARM_LIBRARY_PATH})
