# The memcheck command line the valgrind preset puts in front of every test program.
find_program(VALGRIND_PROGRAM valgrind REQUIRED)
set(FW_VALGRIND_COMMAND
  ${VALGRIND_PROGRAM} --tool=memcheck --quiet --error-exitcode=99 --exit-on-first-error=no
  --leak-check=full --show-leak-kinds=definite,indirect,possible
  --errors-for-leak-kinds=definite,indirect,possible
  --track-origins=yes --vgdb=no
  # A test that puts its own calloc in front of the C library's keeps it.
  --soname-synonyms=somalloc=nouserintercepts
  # Programs the tests start that carry our code (stand-ins, the daemon linking the library) are
  # checked too; the shell and the system's tools are not.
  --trace-children=yes "--trace-children-skip=*/sh,*/dash,*/bash,*busybox*,/bin/*,/usr/bin/*,/usr/lib/*"
  --suppressions=${CMAKE_CURRENT_LIST_DIR}/fwshared.supp)
