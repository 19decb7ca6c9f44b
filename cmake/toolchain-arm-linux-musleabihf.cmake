# SPDX-License-Identifier: MIT
# Cross build against musl (OpenWrt's C library) for ARMv7 hard-float: Debian's
# g++-arm-linux-gnueabihf with musl's headers, start files and libc from musl-dev:armhf, through
# musl-tools' compiler wrapper arm-linux-musleabihf-gcc. Debian ships no C++ runtime built for musl,
# so the C++ compiler takes only libstdc++'s headers (templates, type traits: what the library
# uses) and links nothing of libstdc++: the library builds here, the programs (which need the
# C++ runtime and the kernel's headers) do not, and configure says so (FWSHARED_PROGRAMS is off
# by default where a C++ program does not build and link). cJSON for musl comes from CMAKE_SYSROOT
# or the roots given in CMAKE_FIND_ROOT_PATH, nowhere else (README: "Building into firmware").
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR armv7)
set(FW_ARM_TRIPLE arm-linux-musleabihf)
set(FW_GCC_TRIPLE arm-linux-gnueabihf)

# The wrapper runs Debian's arm-linux-gnueabihf-gcc with musl's headers in place of glibc's for
# C, and musl's start files, loader (/lib/ld-musl-armhf.so.1) and libc in place of glibc's for
# every link. It is the C++ compiler too: gcc compiles .cpp files as C++, and its links add musl's
# libc and libgcc and no libstdc++ (g++ would add glibc's).
set(CMAKE_C_COMPILER ${FW_ARM_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${FW_ARM_TRIPLE}-gcc)
set(FW_BINUTILS_TRIPLE ${FW_GCC_TRIPLE})
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-arm-binutils.cmake)

set(fw_musl_include /usr/include/${FW_ARM_TRIPLE})
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -dumpversion OUTPUT_VARIABLE fw_gcc_version
                OUTPUT_STRIP_TRAILING_WHITESPACE)
string(REGEX MATCH "^[0-9]+" fw_gcc_major "${fw_gcc_version}")
set(fw_cxx_include /usr/${FW_GCC_TRIPLE}/include/c++/${fw_gcc_major})
set(fw_gcc_include /usr/lib/gcc-cross/${FW_GCC_TRIPLE}/${fw_gcc_major}/include)

# The wrapper's header path does not reach the C++ preprocessor, so there the search path is
# spelled out: libstdc++'s headers, the compiler's own, then musl's.
set(CMAKE_CXX_FLAGS_INIT "-nostdinc -isystem ${fw_cxx_include} -isystem ${fw_cxx_include}/${FW_GCC_TRIPLE} -isystem ${fw_cxx_include}/backward -isystem ${fw_gcc_include} -isystem ${fw_musl_include} -include ${CMAKE_CURRENT_LIST_DIR}/musl/libstdcxx_headers.h")

# The stand-ins (C++ with its runtime) link glibc's libstdc++.a and platform/support's shim.
set(FW_MUSL_STATIC_CXX_RUNTIME ON)

# With no root at all CMake would search the build machine's own directories: then the one root
# is a directory that does not exist, and every library not in the compiler's own paths is missing.
if(NOT CMAKE_SYSROOT AND NOT CMAKE_FIND_ROOT_PATH)
  set(CMAKE_FIND_ROOT_PATH ${CMAKE_CURRENT_LIST_DIR}/musl/no-target-root)
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# musl's loader is at its fixed path on this machine (musl:armhf); libraries of the extra roots
# by LD_LIBRARY_PATH.
set(FW_ARM_LIBRARY_PATH "")
foreach(root ${CMAKE_FIND_ROOT_PATH} ${CMAKE_SYSROOT})
  string(APPEND FW_ARM_LIBRARY_PATH "${root}/usr/lib:")
endforeach()
string(APPEND FW_ARM_LIBRARY_PATH "/usr/lib/${FW_ARM_TRIPLE}")
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm-static -E LD_LIBRARY_PATH=${FW_ARM_LIBRARY_PATH})

# The wrapper links with -nostdlib, so the linker searches no directory of its own for what a
# library being linked needs (the library's cJSON and firmware libraries): the roots' are named.
set(fw_rpath_links "")
foreach(root ${CMAKE_FIND_ROOT_PATH} ${CMAKE_SYSROOT})
  string(APPEND fw_rpath_links " -Wl,-rpath-link,${root}/usr/lib -Wl,-rpath-link,${root}/lib")
endforeach()
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT "${fw_rpath_links}")
endforeach()
