# SPDX-License-Identifier: MIT
# Installs every component with DESTDIR into a fresh root, then builds the consumer against it
# twice, through find_package(fwshared) with the root as CMAKE_FIND_ROOT_PATH and through
# pkg-config with the root as PKG_CONFIG_SYSROOT_DIR (as a firmware build finds the library in its
# sysroot), and runs both (in the sandbox: they use segments).
include(${CMAKE_CURRENT_LIST_DIR}/install_steps.cmake)

set(root ${WORK_DIR}/root)
install_into(${root} ${COMPONENTS})
set(libdir ${root}${PREFIX}/${INSTALL_LIBDIR})
foreach(link libfwshared.so libfwshared.so.1)
  if(NOT IS_SYMLINK ${libdir}/${link})
    message(FATAL_ERROR "${link} is not installed as a link")
  endif()
endforeach()

# find_package(fwshared)
set(consumer_dir ${CMAKE_CURRENT_LIST_DIR}/consumer)
# The libraries the library links lie outside the root (cJSON; the firmware's with system).
set(rpath_links "")
foreach(dir ${LINK_DIRS})
  list(APPEND rpath_links -Wl,-rpath-link,${dir})
endforeach()
list(JOIN rpath_links " " linker_flags)
set(configure ${CMAKE_COMMAND} -S ${consumer_dir} -B ${WORK_DIR}/cmake-build -G ${GENERATOR}
              -DCMAKE_FIND_ROOT_PATH=${root} -DCMAKE_PREFIX_PATH=${PREFIX} -DCMAKE_BUILD_TYPE=Release
              "-DCMAKE_EXE_LINKER_FLAGS=${linker_flags}")
if(TOOLCHAIN_FILE)
  list(APPEND configure -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN_FILE} -DCMAKE_C_COMPILER=${C_COMPILER})
else()
  list(APPEND configure -DCMAKE_C_COMPILER=${C_COMPILER} "-DCMAKE_C_FLAGS=${C_FLAGS}")
endif()
file(REMOVE_RECURSE ${WORK_DIR}/cmake-build)
run_step("configuring the consumer with find_package" ${configure})
run_step("building the consumer with find_package" ${CMAKE_COMMAND} --build ${WORK_DIR}/cmake-build)

# pkg-config, as a plain compiler line: every path it gives lies once under the root.
set(pkg_env PKG_CONFIG_SYSROOT_DIR=${root} PKG_CONFIG_PATH=${libdir}/pkgconfig)
if(PKG_CONFIG_LIBDIR)
  list(APPEND pkg_env PKG_CONFIG_LIBDIR=${PKG_CONFIG_LIBDIR})
endif()
run_step("pkg-config" ${CMAKE_COMMAND} -E env ${pkg_env} ${PKG_CONFIG} --cflags --libs fwshared)
separate_arguments(flags UNIX_COMMAND "${step_output}")
foreach(flag ${flags})
  if(flag MATCHES "^(-I|-L|-Wl,-rpath-link,)(.*)$")
    file(REAL_PATH ${CMAKE_MATCH_2} path)
    if(NOT path MATCHES "^${root}/" OR path MATCHES "^${root}${root}")
      message(FATAL_ERROR "pkg-config gave ${flag}, not a path under ${root}")
    endif()
  endif()
endforeach()
separate_arguments(c_flags UNIX_COMMAND "${C_FLAGS}")
run_step("building the consumer with pkg-config" ${C_COMPILER} ${c_flags} -std=c99 -Wall -Werror -pedantic
         ${consumer_dir}/consumer.c ${flags} ${rpath_links} -o ${WORK_DIR}/pkg-config-consumer)

# The root is no system directory: the loader is told where the library and its platform
# libraries are.
list(PREPEND LINK_DIRS ${libdir})
list(JOIN LINK_DIRS ":" library_dirs)
string(REPLACE "@LIBDIR@" "${library_dirs}" library_path "${LIBRARY_PATH_ARGS}")
foreach(program ${WORK_DIR}/cmake-build/consumer ${WORK_DIR}/pkg-config-consumer)
  run_step("running ${program}" ${RUN} ${library_path} ${program})
  if(NOT step_output MATCHES "consumer: ok")
    message(FATAL_ERROR "${program} said:\n${step_output}")
  endif()
endforeach()
message(STATUS "installed under ${root}; consumers built with find_package and pkg-config ran")
