# SPDX-License-Identifier: MIT
# Lists the cases of one test program as CTest does when it starts (cmake -DINCLUDE=<program's
# _include.cmake> -P list-cases.cmake), so the VM lists all programs at once instead of one after
# the other; CTest then finds the lists up to date. The tests themselves are CTest's to add.
# GoogleTestAddTests.cmake runs itself when included by a script: not here, the program's
# own call does.
unset(CMAKE_SCRIPT_MODE_FILE)
function(add_test)
endfunction()
function(set_tests_properties)
endfunction()
include(${INCLUDE})
