# SPDX-License-Identifier: MIT
# cmake --install: the library with its SONAME links, the programs, the header, fwshared.pc and the
# CMake package (find_package(fwshared) gives fwshared::fwshared). Components: "runtime" is what a
# firmware image takes of the library (the library and its SONAME link), "programs" the programs it
# takes (device_detect_d, fwctl), "development" what a program's build needs (the library again, so
# that a staging root holding development alone links and runs, the link-time name, the header,
# fwshared.pc, the CMake package, the license), "platform" the stand-ins of the firmware's own
# libraries that the library links, so that a consumer on a development machine links and runs
# too (standins builds only).
include(CMakePackageConfigHelpers)

set(FWSHARED_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/fwshared)

# The stand-in libraries the library links in place of the firmware's (none with system).
set(platform_libraries "")
if(FWSHARED_PLATFORM STREQUAL "standins")
  foreach(name ${FW_FIRMWARE_LIBRARIES})
    list(APPEND platform_libraries ${FW_PLATFORM_${name}})
  endforeach()
endif()

install(TARGETS fwshared EXPORT fwsharedTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development)
install(TARGETS fwshared LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development NAMELINK_SKIP)
install(FILES ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/fwshared
  COMPONENT development)

# cmake --install --strip runs the strip of CMAKE_STRIP and ignores its exit status (and strips
# nothing without one). Each stripped file is stripped once more here, checked: a strip that cannot
# read the file (the build machine's own for an ARM file) fails the install.
function(fw_install_strip_checked component)
  foreach(file ${ARGN})
    if(NOT CMAKE_STRIP)
      install(CODE "
        if(CMAKE_INSTALL_DO_STRIP)
          message(FATAL_ERROR \"--strip: this build has no strip (set CMAKE_STRIP)\")
        endif()" COMPONENT ${component})
      continue()
    endif()
    install(CODE "
      if(CMAKE_INSTALL_DO_STRIP)
        set(file \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${file}\")
        execute_process(COMMAND [[${CMAKE_STRIP}]] \"\${file}\" RESULT_VARIABLE failed ERROR_VARIABLE error)
        if(failed)
          message(FATAL_ERROR \"--strip: ${CMAKE_STRIP} failed on \${file}: \${error}\")
        endif()
      endif()" COMPONENT ${component})
  endforeach()
endfunction()
set(fw_library_file ${CMAKE_INSTALL_LIBDIR}/libfwshared.so.${PROJECT_VERSION})
fw_install_strip_checked(runtime ${fw_library_file})
fw_install_strip_checked(development ${fw_library_file})
install(FILES ${CMAKE_SOURCE_DIR}/include/fwshared.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)
foreach(platform_library IN LISTS platform_libraries)
  string(REGEX REPLACE "^fwplatform_" "platform_" export_name ${platform_library})
  set_target_properties(${platform_library} PROPERTIES EXPORT_NAME ${export_name})
  install(TARGETS ${platform_library} EXPORT fwsharedTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT platform NAMELINK_COMPONENT platform)
  fw_install_strip_checked(platform ${CMAKE_INSTALL_LIBDIR}/lib$<TARGET_PROPERTY:${platform_library},OUTPUT_NAME>.so)
endforeach()
# What a staging root takes when the firmware's own libraries are not there yet (README).
add_custom_target(fwshared_standins)
if(platform_libraries)
  add_dependencies(fwshared_standins ${platform_libraries})
endif()
if(FWSHARED_PROGRAMS)
  # Where the firmware has them: the library starts "device_detect_d &" from PATH.
  install(TARGETS device_detect_d RUNTIME DESTINATION ${CMAKE_INSTALL_SBINDIR} COMPONENT programs)
  install(TARGETS fwctl RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)
  fw_install_strip_checked(programs ${CMAKE_INSTALL_SBINDIR}/device_detect_d ${CMAKE_INSTALL_BINDIR}/fwctl)
endif()

# The license travels with the imported target too (an SBOM tool reads it from either).
set_target_properties(fwshared PROPERTIES SPDX_LICENSE MIT EXPORT_PROPERTIES SPDX_LICENSE)
install(EXPORT fwsharedTargets NAMESPACE fwshared:: DESTINATION ${FWSHARED_CMAKE_DIR} COMPONENT development)
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/fwsharedConfig.cmake.in
  ${CMAKE_BINARY_DIR}/fwsharedConfig.cmake INSTALL_DESTINATION ${FWSHARED_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/fwsharedConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/fwsharedConfig.cmake ${CMAKE_BINARY_DIR}/fwsharedConfigVersion.cmake
  DESTINATION ${FWSHARED_CMAKE_DIR} COMPONENT development)

# fwshared.pc finds its prefix from where it lies, so `cmake --install --prefix` anywhere works.
# The platform libraries are needed only by the library itself: a link against it still has to
# find them (-rpath-link), without adding them to the program's own NEEDED list.
file(RELATIVE_PATH FWSHARED_PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" FWSHARED_PC_TO_PREFIX "${FWSHARED_PC_TO_PREFIX}")
set(FWSHARED_PC_PLATFORM_LIBS " -lcjson")
foreach(name ${FW_FIRMWARE_LIBRARIES})
  string(APPEND FWSHARED_PC_PLATFORM_LIBS " -l${name}")
endforeach()
configure_file(${CMAKE_SOURCE_DIR}/cmake/fwshared.pc.in ${CMAKE_BINARY_DIR}/fwshared.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/fwshared.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)

# What the build installs, per component and relative to the prefix, and what a program built
# against the installed files needs: read by the install tests (tests/install) and ./dev's build
# matrix, which install each component with DESTDIR and build a consumer against it.
set(libdir ${CMAKE_INSTALL_LIBDIR})
set(component_runtime ${libdir}/libfwshared.so.${PROJECT_VERSION} ${libdir}/libfwshared.so.1)
set(component_programs "")
if(FWSHARED_PROGRAMS)
  set(component_programs ${CMAKE_INSTALL_SBINDIR}/device_detect_d ${CMAKE_INSTALL_BINDIR}/fwctl)
endif()
if(CMAKE_BUILD_TYPE)
  string(TOLOWER ${CMAKE_BUILD_TYPE} config)
else()
  set(config noconfig)
endif()
set(component_development ${component_runtime}
    ${CMAKE_INSTALL_INCLUDEDIR}/fwshared.h ${libdir}/libfwshared.so ${libdir}/pkgconfig/fwshared.pc
    ${CMAKE_INSTALL_DATAROOTDIR}/doc/fwshared/LICENSE
    ${FWSHARED_CMAKE_DIR}/fwsharedConfig.cmake ${FWSHARED_CMAKE_DIR}/fwsharedConfigVersion.cmake
    ${FWSHARED_CMAKE_DIR}/fwsharedTargets.cmake ${FWSHARED_CMAKE_DIR}/fwsharedTargets-${config}.cmake)
set(component_platform "")
foreach(platform_library IN LISTS platform_libraries)
  list(APPEND component_platform ${libdir}/lib$<TARGET_PROPERTY:${platform_library},OUTPUT_NAME>.so)
endforeach()
find_program(FW_PKG_CONFIG pkg-config)
if(CMAKE_CROSSCOMPILING AND NOT FWSHARED_TESTS_ON_TARGET)
  # qemu sets the loader's path itself (toolchain file); a later -E replaces it.
  set(library_path_args -E LD_LIBRARY_PATH=@LIBDIR@:${FW_ARM_LIBRARY_PATH})
  set(toolchain_file ${CMAKE_TOOLCHAIN_FILE})
else()
  set(library_path_args env LD_LIBRARY_PATH=@LIBDIR@)
  set(toolchain_file "")
endif()
# The directories of the libraries the library links that a consumer's link must find too
# (-rpath-link) and its run (LD_LIBRARY_PATH): cJSON's, and with system the firmware's.
set(link_dirs "")
foreach(file ${CJSON_LIBRARY} ${FW_FIRMWARE_LIBRARY_FILES})
  file(REAL_PATH ${file} file)
  get_filename_component(dir ${file} DIRECTORY)
  list(APPEND link_dirs ${dir})
endforeach()
list(REMOVE_DUPLICATES link_dirs)
set(FWSHARED_INSTALL_SETTINGS ${CMAKE_BINARY_DIR}/fwshared_install.cmake)
file(GENERATE OUTPUT ${FWSHARED_INSTALL_SETTINGS} CONTENT "
set(BUILD_DIR [[${CMAKE_BINARY_DIR}]])
set(GENERATOR [[${CMAKE_GENERATOR}]])
set(C_COMPILER [[${CMAKE_C_COMPILER}]])
set(C_FLAGS [[${CMAKE_C_FLAGS}]])
set(TOOLCHAIN_FILE [[${toolchain_file}]])
set(PKG_CONFIG [[${FW_PKG_CONFIG}]])
set(PKG_CONFIG_LIBDIR [[/usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/pkgconfig:/usr/share/pkgconfig]])
set(LIBRARY_PATH_ARGS [[${library_path_args}]])
set(LINK_DIRS [[${link_dirs}]])
set(EMULATOR [[${CMAKE_CROSSCOMPILING_EMULATOR}]])
set(READELF [[${CMAKE_READELF}]])
set(PREFIX [[${CMAKE_INSTALL_PREFIX}]])
set(INSTALL_LIBDIR [[${libdir}]])
set(COMPONENTS runtime programs development platform)
set(COMPONENT_runtime [[${component_runtime}]])
set(COMPONENT_programs [[${component_programs}]])
set(COMPONENT_development [[${component_development}]])
set(COMPONENT_platform [[${component_platform}]])
")
