# SPDX-License-Identifier: MIT
# cmake -DCOMPILER=... -DSOURCE=... -DINCLUDES=dir;dir -DCASES=n:type;... -P check_pairing.cmake
#
# Passes when SOURCE compiles as it stands and fails to compile with each -DMISMATCH=n, with an
# error that names `type`, the other table whose image case n passes: the control shows that the
# file and the command are sound, the message that the refusal is the pairing's.
set(command ${COMPILER} -std=c++20 -fsyntax-only -fno-exceptions -fno-rtti)
foreach(dir ${INCLUDES})
  list(APPEND command -I${dir})
endforeach()

execute_process(COMMAND ${command} ${SOURCE} RESULT_VARIABLE result ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the control does not compile:\n${errors}")
endif()

foreach(entry ${CASES})
  string(REPLACE ":" ";" entry ${entry})
  list(GET entry 0 number)
  list(GET entry 1 other_table)
  execute_process(COMMAND ${command} -DMISMATCH=${number} ${SOURCE}
                  RESULT_VARIABLE result ERROR_VARIABLE errors)
  if(result EQUAL 0)
    message(FATAL_ERROR "case ${number} compiles: a segment took a ${other_table} image")
  endif()
  if(NOT errors MATCHES "error" OR NOT errors MATCHES "${other_table}")
    message(FATAL_ERROR "case ${number} failed for another reason:\n${errors}")
  endif()
  message(STATUS "case ${number}: refused (${other_table})")
endforeach()
