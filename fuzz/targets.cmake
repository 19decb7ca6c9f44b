# SPDX-License-Identifier: MIT
# The fuzz targets, shared by the fuzz build (fuzz/CMakeLists.txt) and the replay of their seeds
# and regressions in the test suite (tests/fuzz). A target NAME is fuzz/NAME.cpp with its seeds
# in fuzz/corpus/NAME/ and the inputs of past findings in fuzz/regressions/NAME/.
set(FWFUZZ_TARGETS
  agent_process_listing
  agent_versions
  arp_cache_listing
  crawler_device_json
  crawler_listing
  crawler_type_index
  d2_output
  dhcp_facts
  dhcp_leases
  dhcp_reservations
  known_attach_parser
  known_device_text
  mac_text
  qos_report
  soap_device_list
  user_set_types)

set(FWFUZZ_SUPPORT_SOURCES ${CMAKE_SOURCE_DIR}/fuzz/support/fuzz_support.cpp)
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
