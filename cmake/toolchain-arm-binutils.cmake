# SPDX-License-Identifier: MIT
# The target's binary tools, named by the toolchain files: cmake --install --strip, the interface
# test and the footprint check run them on ARM files. Left to itself CMake may take the build
# machine's (clang as the compiler, or a wrapper's name it cannot read a prefix from), which cannot
# read an ARM file. FW_BINUTILS_TRIPLE names them (default FW_ARM_TRIPLE).
if(NOT FW_BINUTILS_TRIPLE)
  set(FW_BINUTILS_TRIPLE ${FW_ARM_TRIPLE})
endif()
foreach(tool strip objcopy readelf nm objdump)
  string(TOUPPER ${tool} variable)
  find_program(CMAKE_${variable} ${FW_BINUTILS_TRIPLE}-${tool} NO_CMAKE_FIND_ROOT_PATH)
  if(NOT CMAKE_${variable})
    message(FATAL_ERROR "${FW_BINUTILS_TRIPLE}-${tool} not found: the target's binutils are needed")
  endif()
endforeach()
