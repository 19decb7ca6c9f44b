# Installs the build into a fresh prefix, then builds the consumer against it twice, through
# find_package(fwshared) and through pkg-config, and runs both (in the sandbox: they use segments).
# SETTINGS names the file with the build's side of it (see CMakeLists.txt here).
include(${SETTINGS})

function(run_step what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(failed)
    message(FATAL_ERROR "${what} failed:\n${out}")
  endif()
  set(step_output "${out}" PARENT_SCOPE)
endfunction()

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
run_step("install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
file(GLOB_RECURSE pc_files ${prefix}/*/fwshared.pc)
list(GET pc_files 0 pc_file)
get_filename_component(pc_dir ${pc_file} DIRECTORY)
get_filename_component(libdir ${pc_dir} DIRECTORY)
foreach(link libfwshared.so libfwshared.so.1)
  if(NOT IS_SYMLINK ${libdir}/${link})
    message(FATAL_ERROR "${link} is not installed as a link")
  endif()
endforeach()

# find_package(fwshared)
set(configure ${CMAKE_COMMAND} -S ${SOURCE_DIR}/consumer -B ${WORK_DIR}/cmake-build -G ${GENERATOR}
              -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_BUILD_TYPE=Release)
if(TOOLCHAIN_FILE)
  list(APPEND configure -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN_FILE})
else()
  list(APPEND configure -DCMAKE_C_COMPILER=${C_COMPILER})
endif()
run_step("configuring the consumer with find_package" ${configure})
run_step("building the consumer with find_package" ${CMAKE_COMMAND} --build ${WORK_DIR}/cmake-build)

# pkg-config, as a plain compiler line
set(pkg_env PKG_CONFIG_PATH=${pc_dir})
if(PKG_CONFIG_LIBDIR)
  list(APPEND pkg_env PKG_CONFIG_LIBDIR=${PKG_CONFIG_LIBDIR})
endif()
run_step("pkg-config" ${CMAKE_COMMAND} -E env ${pkg_env} ${PKG_CONFIG} --cflags --libs fwshared)
separate_arguments(flags UNIX_COMMAND "${step_output}")
run_step("building the consumer with pkg-config" ${C_COMPILER} -std=c99 -Wall -Werror -pedantic
         ${SOURCE_DIR}/consumer/consumer.c ${flags} -o ${WORK_DIR}/pkg-config-consumer)

# The prefix is no system directory: the loader is told where the library and its platform
# libraries are.
string(REPLACE "@LIBDIR@" "${libdir}" library_path "${LIBRARY_PATH_ARGS}")
foreach(program ${WORK_DIR}/cmake-build/consumer ${WORK_DIR}/pkg-config-consumer)
  run_step("running ${program}" ${RUN} ${library_path} ${program})
  if(NOT step_output MATCHES "consumer: ok")
    message(FATAL_ERROR "${program} said:\n${step_output}")
  endif()
endforeach()
message(STATUS "installed to ${prefix}; consumers built with find_package and pkg-config ran")
