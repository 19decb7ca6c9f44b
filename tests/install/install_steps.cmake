# SPDX-License-Identifier: MIT
# Steps shared by the install tests and ./dev's build matrix. SETTINGS names what the build
# installs (fwshared_install.cmake in the build tree); RUN_SETTINGS, or -D, give WORK_DIR and
# either RUN (the command line that runs a program of the build: the sandbox, and qemu for a cross
# build) or SANDBOX (the sandbox's command line up to its "--"; the build's emulator follows).
cmake_policy(VERSION 3.25)
include(${SETTINGS})
if(RUN_SETTINGS)
  include(${RUN_SETTINGS})
endif()
if(NOT RUN)
  set(RUN ${SANDBOX} ${EMULATOR})
endif()

# run_step(WHAT COMMAND...): runs it; its output in step_output, or the test fails with it.
function(run_step what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(failed)
    message(FATAL_ERROR "${what} failed:\n${out}")
  endif()
  set(step_output "${out}" PARENT_SCOPE)
endfunction()

# install_into(ROOT COMPONENT... [STRIP]): cmake --install of each component with DESTDIR=ROOT
# into a fresh ROOT, at the build's own prefix.
function(install_into root)
  cmake_parse_arguments(arg "STRIP" "" "" ${ARGN})
  file(REMOVE_RECURSE ${root})
  file(MAKE_DIRECTORY ${root})
  set(strip "")
  if(arg_STRIP)
    set(strip --strip)
  endif()
  foreach(component ${arg_UNPARSED_ARGUMENTS})
    run_step("installing ${component}" ${CMAKE_COMMAND} -E env DESTDIR=${root}
             ${CMAKE_COMMAND} --install ${BUILD_DIR} --component ${component} ${strip})
  endforeach()
endfunction()
