# SPDX-License-Identifier: MIT
# The programs name no platform library of their own: libnvram.so comes with libfwshared.so.
#   cmake -DREADELF=... -DPROGRAMS=a;b -P check_needed.cmake
foreach(program ${PROGRAMS})
  execute_process(COMMAND ${READELF} -d ${program} OUTPUT_VARIABLE dynamic RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "readelf -d ${program} failed")
  endif()
  if(NOT dynamic MATCHES "libfwshared\\.so")
    message(FATAL_ERROR "${program}: no libfwshared.so among its NEEDED entries:\n${dynamic}")
  endif()
  if(dynamic MATCHES "libnvram\\.so")
    message(FATAL_ERROR "${program} needs libnvram.so itself:\n${dynamic}")
  endif()
endforeach()
