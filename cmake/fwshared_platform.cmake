# SPDX-License-Identifier: MIT
# What the library links from the firmware: cJSON and the firmware's own libraries, by link name.
# FWSHARED_PLATFORM=standins links the stand-ins of platform/ (built here); system finds each
# library by name in the sysroot, CMAKE_FIND_ROOT_PATH or CMAKE_PREFIX_PATH, or takes the file
# its cache variable names (FWSHARED_<NAME>_LIBRARY, CJSON_LIBRARY, CJSON_INCLUDE_DIR).
# The units link FW_PLATFORM_<name> (a stand-in target or an imported library).
set(FW_FIRMWARE_LIBRARIES
    nvram dil access_control iqos_list attached_device soap_device_list known_attach strutil
    bdbroker fwutil)

set(fw_missing "")
set(FW_FIRMWARE_LIBRARY_FILES "")  # with system: the files found
find_path(CJSON_INCLUDE_DIR cjson/cJSON.h DOC "Directory holding cjson/cJSON.h")
find_library(CJSON_LIBRARY cjson DOC "cJSON library (libcjson.so)")
if(NOT CJSON_INCLUDE_DIR)
  list(APPEND fw_missing "cjson/cJSON.h (CJSON_INCLUDE_DIR)")
endif()
if(NOT CJSON_LIBRARY)
  list(APPEND fw_missing "libcjson (CJSON_LIBRARY)")
endif()

foreach(name ${FW_FIRMWARE_LIBRARIES})
  if(FWSHARED_PLATFORM STREQUAL "standins")
    set(FW_PLATFORM_${name} fwplatform_${name})
    continue()
  endif()
  string(TOUPPER ${name} variable)
  set(variable FWSHARED_${variable}_LIBRARY)
  find_library(${variable} ${name} DOC "The firmware's lib${name}")
  if(NOT ${variable})
    list(APPEND fw_missing "lib${name} (${variable})")
    continue()
  endif()
  # Linked by name from its directory (-L, -l): a firmware library may have no SONAME, and the
  # library must not record a path of the build machine. Nothing of it enters the exported
  # package: a consumer finds the firmware's libraries in its own sysroot.
  get_filename_component(directory ${${variable}} DIRECTORY)
  get_filename_component(file_name ${${variable}} NAME)
  add_library(fwshared_firmware_${name} INTERFACE IMPORTED)
  set_target_properties(fwshared_firmware_${name} PROPERTIES
    INTERFACE_LINK_DIRECTORIES ${directory} INTERFACE_LINK_LIBRARIES -l:${file_name})
  set(FW_PLATFORM_${name} fwshared_firmware_${name})
  list(APPEND FW_FIRMWARE_LIBRARY_FILES ${${variable}})
endforeach()

if(fw_missing)
  list(JOIN fw_missing ", " fw_missing)
  # Indented lines are printed as they are: the names stay on one line.
  message(FATAL_ERROR "\n  not found: ${fw_missing}\n  (set each variable to the file, or add the "
                      "directory above its lib/ to CMAKE_FIND_ROOT_PATH or CMAKE_PREFIX_PATH)")
endif()

# Programs linked here against the library find the firmware's libraries it needs where they
# were found (the linker resolves the library's own NEEDED entries).
if(FWSHARED_PLATFORM STREQUAL "system")
  set(fw_directories "")
  foreach(file ${FW_FIRMWARE_LIBRARY_FILES})
    get_filename_component(directory ${file} DIRECTORY)
    list(APPEND fw_directories ${directory})
  endforeach()
  list(REMOVE_DUPLICATES fw_directories)
  foreach(directory ${fw_directories})
    target_link_options(fwshared INTERFACE "$<BUILD_INTERFACE:LINKER:-rpath-link,${directory}>")
  endforeach()
endif()
