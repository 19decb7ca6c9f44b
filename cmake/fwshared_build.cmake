# SPDX-License-Identifier: MIT
# Build-wide settings and helpers shared by the library, the stand-ins, the tools and the tests.
include(CheckCSourceCompiles)
include(CheckLinkerFlag)

# The warnings come after the toolchain's own flags; as errors only where we build (FWSHARED_WERROR).
add_compile_options(-Wall -Wextra -Wformat=2 -Wshadow -Wno-unused-parameter)
# g++ on 32-bit ARM notes that passing some C++ objects changed in GCC 7.1: it matters only when
# linking objects built by a compiler older than that, which no build of this tree does.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^arm" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-psabi>)
endif()
if(FWSHARED_WERROR)
  add_compile_options(-Werror)
endif()
if(FWSHARED_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
if(FWSHARED_TSAN)
  # g++ 12 sees out-of-bounds copies in the standard containers' code that ThreadSanitizer
  # instruments (the same code builds clean without it).
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -Wno-array-bounds
                      -Wno-stringop-overread)
  add_link_options(-fsanitize=thread)
endif()

# Hardening, as firmware distributions build: a stack protector on every function with an array
# or an address taken, the C library's checked string and memory calls when optimising, and a
# relocation table made read-only once the loader has bound every symbol at start.
function(fw_harden)
  set(CMAKE_REQUIRED_QUIET ON)
  set(CMAKE_REQUIRED_FLAGS -fstack-protector-strong)
  check_c_source_compiles("int main(int c, char **v) { char b[64]; b[0] = v[0][0]; return b[c]; }"
                          FW_HAVE_STACK_PROTECTOR)
  check_linker_flag(C "LINKER:-z,relro,-z,now" FW_HAVE_FULL_RELRO)
  foreach(feature FW_HAVE_STACK_PROTECTOR FW_HAVE_FULL_RELRO)
    if(NOT ${feature})
      message(FATAL_ERROR "this toolchain lacks ${feature} (-fstack-protector-strong, -z relro -z now): "
                          "configure with -DFWSHARED_HARDEN=OFF")
    endif()
  endforeach()
  add_compile_options(-fstack-protector-strong)
  add_link_options(LINKER:-z,relro,-z,now)

  # The toolchain's own _FORTIFY_SOURCE (in its flags or built into the compiler) stands. The
  # sanitizers replace the same calls with their own checks; without optimisation the C library
  # ignores it (and warns).
  set(CMAKE_REQUIRED_FLAGS -O2)
  check_c_source_compiles("#ifdef _FORTIFY_SOURCE\n#error set\n#endif\nint main(void) { return 0; }"
                          FW_FORTIFY_UNSET)
  if(NOT FW_FORTIFY_UNSET OR FWSHARED_SANITIZE OR FWSHARED_TSAN OR FWSHARED_FUZZ)
    return()
  endif()
  if("${CMAKE_C_FLAGS} ${CMAKE_CXX_FLAGS}" MATCHES "(^| )-O[1-9sz]")
    add_compile_options(-D_FORTIFY_SOURCE=2)
    set(optimised ON)
  else()
    add_compile_options($<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-D_FORTIFY_SOURCE=2>)
    string(REGEX MATCH "^(Release|RelWithDebInfo|MinSizeRel)$" optimised "${CMAKE_BUILD_TYPE}")
  endif()
  # Only glibc has checked calls (musl ignores the macro).
  set(CMAKE_REQUIRED_FLAGS "-O2 -D_FORTIFY_SOURCE=2")
  check_c_source_compiles("#include <stdio.h>\n#if !__USE_FORTIFY_LEVEL\n#error none\n#endif\nint main(void) { return 0; }"
                          FW_HAVE_FORTIFY)
  if(optimised AND FW_HAVE_FORTIFY)
    set(FW_FORTIFIED ON PARENT_SCOPE)
  endif()
endfunction()
set(FW_FORTIFIED OFF)  # whether the library's calls go through the C library's checks
if(FWSHARED_HARDEN)
  fw_harden()
endif()

# Writes the linker version script from the per-family lists of public names.
function(fw_generate_version_script out lists)
  set(names "")
  foreach(list ${lists})
    file(STRINGS ${list} lines REGEX "^[A-Za-z_][A-Za-z0-9_]*$")
    list(APPEND names ${lines})
  endforeach()
  list(SORT names)
  set(body "{\n  global:\n")
  foreach(name ${names})
    string(APPEND body "    ${name};\n")
  endforeach()
  string(APPEND body "  local:\n    *;\n};\n")
  file(CONFIGURE OUTPUT ${out} CONTENT "${body}" @ONLY)
  set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${lists})
endfunction()

# The sandbox root: files staged here appear at their fixed paths inside every sandbox (the
# launcher lays this tree over the machine's own root). DEST is the path as the firmware
# names it; where the build machine links a top directory elsewhere (/sbin -> /usr/sbin), the
# file is staged under the link's target so that both spellings reach it.
set(FW_SANDBOX_ROOT ${CMAKE_BINARY_DIR}/sandbox-root CACHE INTERNAL "")

# Built once everything is staged: a target's copy into the root is part of its own build step
# (POST_BUILD), and a test program runs in the sandbox as soon as it is linked (test discovery),
# so test programs depend on this rather than on whichever staged targets they happen to use.
add_custom_target(fw_sandbox_staged)

function(fw_resolve_sandbox_path dest out)
  string(REGEX MATCH "^/[^/]+" top "${dest}")
  string(LENGTH "${top}" top_length)
  string(SUBSTRING "${dest}" ${top_length} -1 rest)
  if(IS_SYMLINK "${top}")
    file(READ_SYMLINK "${top}" target)
    if(NOT IS_ABSOLUTE "${target}")
      set(target "/${target}")
    endif()
    set(top "${target}")
  endif()
  set(${out} "${FW_SANDBOX_ROOT}${top}${rest}" PARENT_SCOPE)
endfunction()

# fw_sandbox_stage(TARGET tgt DEST /usr/bin/d2 [MEMCHECK])   or   fw_sandbox_stage(FILE src DEST /path)
# Stages nothing in a build without the development tools (nothing runs a sandbox there).
# MEMCHECK: in the valgrind preset the program is staged in /usr/lib/fwsandbox/memcheck/ and a
# wrapper that runs it under memcheck takes its place at DEST (tests/valgrind/valgrind.cmake), so
# that it is checked however the tests start it, through a shell too.
function(fw_sandbox_stage)
  if(NOT FWSHARED_DEVTOOLS)
    return()
  endif()
  cmake_parse_arguments(arg "MEMCHECK" "TARGET;FILE;DEST" "" ${ARGN})
  if(arg_TARGET AND arg_MEMCHECK AND FWSHARED_VALGRIND)
    set_property(GLOBAL APPEND PROPERTY FW_MEMCHECK_PROGRAMS "${arg_DEST}")
    get_filename_component(name "${arg_DEST}" NAME)
    set(arg_DEST /usr/lib/fwsandbox/memcheck/${name})
  endif()
  fw_resolve_sandbox_path("${arg_DEST}" staged)
  get_filename_component(staged_dir "${staged}" DIRECTORY)
  file(MAKE_DIRECTORY "${staged_dir}")
  if(arg_TARGET AND CMAKE_CROSSCOMPILING AND NOT FWSHARED_TESTS_ON_TARGET)
    # Nothing here can run an armv7 program by path (no binfmt_misc registration): the stand-in
    # programs come from the host build's root, stacked under this one. Libraries stay armv7.
    get_target_property(type ${arg_TARGET} TYPE)
    if(type STREQUAL "EXECUTABLE")
      return()
    endif()
  endif()
  if(arg_TARGET)
    add_dependencies(fw_sandbox_staged ${arg_TARGET})
    add_custom_command(TARGET ${arg_TARGET} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${arg_TARGET}> ${staged}
      VERBATIM)
  else()
    configure_file(${arg_FILE} ${staged} COPYONLY)
  endif()
endfunction()

# fw_sandbox_preload(/path/in/the/sandbox.so): a library that every process of the sandbox preloads
# (a stand-in for a kernel interface, such as a device without a driver). The test launcher
# passes them all as LD_PRELOAD.
function(fw_sandbox_preload path)
  set_property(GLOBAL APPEND PROPERTY FW_SANDBOX_PRELOAD "${path}")
endfunction()

# The library's units: one object library per unit folder, compiled as the library is (no
# exceptions or RTTI, hidden names, stack usage for the footprint gate) and linked into
# libfwshared.so. UNITS names the units (and internal static libraries) the folder may use, and
# nothing else: the layers test (tests/layers) holds the includes to the same graph. PLATFORM
# names the firmware's libraries it calls. The fuzz build compiles the same units with coverage
# and links their objects into its programs (fuzz/CMakeLists.txt).
#   fw_add_unit(fw_shm SOURCES locks.cpp segments.cpp UNITS fwcommon)
set(FWFUZZ_SANITIZERS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
function(fw_unit_options target)
  target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti> -fstack-usage)
  set_target_properties(${target} PROPERTIES
    C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  if(FWSHARED_FUZZ)
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link)
    target_compile_options(${target} PUBLIC ${FWFUZZ_SANITIZERS})
    target_link_options(${target} INTERFACE ${FWFUZZ_SANITIZERS})
  endif()
endfunction()

function(fw_add_unit name)
  cmake_parse_arguments(arg "" "" "SOURCES;UNITS;PLATFORM" ${ARGN})
  add_library(${name} OBJECT ${arg_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/include
                                             ${CJSON_INCLUDE_DIR})
  target_link_libraries(${name} PUBLIC ${arg_UNITS} ${arg_PLATFORM})
  fw_unit_options(${name})
  target_link_libraries(fwshared PRIVATE ${name})
  set_property(GLOBAL APPEND PROPERTY FW_UNITS ${name})
  set_property(GLOBAL APPEND PROPERTY FW_UNIT_PLATFORM ${arg_PLATFORM})
endfunction()
