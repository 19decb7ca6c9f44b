# SPDX-License-Identifier: MIT
# The memcheck command line the valgrind preset puts in front of every test program, and the
# wrappers that put it in front of the programs staged with MEMCHECK (fw_sandbox_stage).
find_program(VALGRIND_PROGRAM valgrind REQUIRED)
# The launcher binary itself where a distribution wraps it in a script (Debian's valgrind.bin):
# the wrappers start it with the program's name as argv[0], and the script would drop that.
find_program(VALGRIND_LAUNCHER NAMES valgrind.bin valgrind REQUIRED)

# Where the wrapped programs' findings go; the sandbox launcher reports them (--memcheck-logs).
set(FW_MEMCHECK_LOGS /run/fwsandbox/memcheck)
get_property(memcheck_programs GLOBAL PROPERTY FW_MEMCHECK_PROGRAMS)

# Programs the tests start that carry our code (stand-ins, the daemon linking the library) are
# checked too; the shell and the system's tools are not, nor the wrappers (they start memcheck
# themselves).
set(trace_skip */sh */dash */bash *busybox* /bin/* /usr/bin/* /usr/lib/* ${memcheck_programs})
list(JOIN trace_skip "," trace_skip)
set(memcheck_options
  --tool=memcheck --quiet --error-exitcode=99 --exit-on-first-error=no
  --leak-check=full --show-leak-kinds=definite,indirect,possible
  --errors-for-leak-kinds=definite,indirect,possible
  --track-origins=yes --vgdb=no
  # A test that puts its own calloc in front of the C library's keeps it.
  --soname-synonyms=somalloc=nouserintercepts
  --trace-children=yes "--trace-children-skip=${trace_skip}"
  --suppressions=${CMAKE_CURRENT_LIST_DIR}/fwshared.supp)
set(FW_VALGRIND_COMMAND ${VALGRIND_PROGRAM} ${memcheck_options})

# Each wrapper stands at the program's fixed path and runs the program staged in
# /usr/lib/fwsandbox/memcheck/ under memcheck, keeping the program's name as argv[0] (killall and
# pidof find it by that), its findings in FW_MEMCHECK_LOGS.
set(quoted_options "")
foreach(option IN LISTS memcheck_options)
  string(APPEND quoted_options " '${option}'")
endforeach()
foreach(dest IN LISTS memcheck_programs)
  get_filename_component(name "${dest}" NAME)
  fw_resolve_sandbox_path("${dest}" staged)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/memcheck_wrapper.in ${staged} @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                  WORLD_READ WORLD_EXECUTE)
endforeach()
