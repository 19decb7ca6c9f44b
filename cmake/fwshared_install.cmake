# cmake --install: the library with its SONAME links, the header, fwshared.pc and the CMake package
# (find_package(fwshared) gives fwshared::fwshared). Components: "runtime" is what a firmware image
# takes (the library and its SONAME link), "development" what a program's build needs, "platform"
# the stand-ins of the firmware's own libraries that the library links, so that a consumer on a
# development machine links and runs too.
include(CMakePackageConfigHelpers)

set(FWSHARED_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/fwshared)

# The stand-in libraries: every shared library target that the library links, and theirs.
set(platform_libraries "")
set(pending fwshared)
while(pending)
  list(POP_FRONT pending current)
  get_target_property(links ${current} LINK_LIBRARIES)
  foreach(link IN LISTS links)
    if(TARGET ${link})
      get_target_property(imported ${link} IMPORTED)
      get_target_property(type ${link} TYPE)
      if(NOT imported AND type STREQUAL "SHARED_LIBRARY" AND NOT link IN_LIST platform_libraries)
        list(APPEND platform_libraries ${link})
        list(APPEND pending ${link})
      endif()
    endif()
  endforeach()
endwhile()

install(TARGETS fwshared EXPORT fwsharedTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development)
install(FILES ${CMAKE_SOURCE_DIR}/include/fwshared.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)
foreach(platform_library IN LISTS platform_libraries)
  string(REGEX REPLACE "^fwplatform_" "platform_" export_name ${platform_library})
  set_target_properties(${platform_library} PROPERTIES EXPORT_NAME ${export_name})
  install(TARGETS ${platform_library} EXPORT fwsharedTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT platform NAMELINK_COMPONENT platform)
endforeach()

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
set(FWSHARED_PC_PLATFORM_LIBS "")
foreach(platform_library IN LISTS platform_libraries)
  get_target_property(output_name ${platform_library} OUTPUT_NAME)
  if(NOT output_name)
    set(output_name ${platform_library})
  endif()
  string(APPEND FWSHARED_PC_PLATFORM_LIBS " -l${output_name}")
endforeach()
configure_file(${CMAKE_SOURCE_DIR}/cmake/fwshared.pc.in ${CMAKE_BINARY_DIR}/fwshared.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/fwshared.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)
