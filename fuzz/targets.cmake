# The fuzz targets, shared by the fuzz build (fuzz/CMakeLists.txt) and the replay of their seeds
# and regressions in the test suite (tests/fuzz). A target NAME is fuzz/NAME.cpp with its seeds
# in fuzz/corpus/NAME/ and the inputs of past findings in fuzz/regressions/NAME/.
file(GLOB FWFUZZ_TARGET_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/*.cpp)
set(FWFUZZ_TARGETS "")
foreach(source ${FWFUZZ_TARGET_SOURCES})
  get_filename_component(name ${source} NAME_WE)
  list(APPEND FWFUZZ_TARGETS ${name})
endforeach()
list(SORT FWFUZZ_TARGETS)

file(GLOB FWFUZZ_SUPPORT_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/support/*.cpp)
list(FILTER FWFUZZ_SUPPORT_SOURCES EXCLUDE REGEX "/replay_main\\.cpp$")
set(FWFUZZ_REPLAY_MAIN ${CMAKE_SOURCE_DIR}/fuzz/support/replay_main.cpp)

# A target that fuzzes a stand-in rather than the library: the stand-in's sources, compiled into
# the fuzz program with coverage (FWFUZZ_SOURCES_<target>), or its library for the replay
# (FWFUZZ_REPLAY_LIBRARIES_<target>).
set(FWFUZZ_SOURCES_known_attach_parser ${CMAKE_SOURCE_DIR}/platform/dil_stores/known_attach.cpp
    ${CMAKE_SOURCE_DIR}/platform/dil_stores/common.cpp)
set(FWFUZZ_REPLAY_LIBRARIES_known_attach_parser fwplatform_known_attach)

# The configuration-store tool the d2_output target runs: prints what the target gives it.
set(FWFUZZ_D2_ECHO_SOURCE ${CMAKE_SOURCE_DIR}/fuzz/support/d2_echo.c)
function(fwfuzz_add_d2_echo)
  add_executable(fwfuzz_d2_echo ${FWFUZZ_D2_ECHO_SOURCE})
  fw_sandbox_stage(TARGET fwfuzz_d2_echo DEST /usr/lib/fwfuzz/d2_echo)
endfunction()

# What the targets themselves call besides the library (the crawler checks parse with cJSON).
find_path(CJSON_INCLUDE_DIR cjson/cJSON.h REQUIRED)
find_library(CJSON_LIBRARY cjson REQUIRED)
set(FWFUZZ_TARGET_LIBRARIES ${CJSON_LIBRARY})
