# SPDX-License-Identifier: MIT
# The layers, as the includes have them: each folder of the library includes only the folders
# below it (the units its CMakeLists.txt links), each program only the public header, common/
# (with common/render/), programs/common/ and its own folder. Every quoted include is checked.
#   cmake -DSOURCE_DIR=... [-DPLANT=file -DPLANT_AS=programs/fwctl/x.cpp] -P check_layers.cmake
# PLANT checks one more file as if it stood at PLANT_AS (the test that the check catches one).

cmake_minimum_required(VERSION 3.25)

# Folder: the folders it may include besides its own and the public header.
set(allowed_common "")
set(allowed_common/render "common")
set(allowed_shm "common")
set(allowed_nvram "common")
set(allowed_device_detect "common;common/render;shm;nvram")
set(allowed_dil "common;nvram")
set(allowed_dil_crawler "common")
set(allowed_security_agent "common;nvram")
set(allowed_config_store "common")
set(allowed_abi "common")
set(units common/render common shm nvram device_detect dil dil_crawler security_agent config_store abi)
set(program_folders common device_detect_d fwctl fwdemo)
set(program_allowed "common;common/render")
# The demo runs on the development tools' virtual LAN: it is not shipped.
set(program_headers_fwdemo tools/virtual_lan)

set(faults "")

# The folder (unit, or programs/NAME) a path relative to SOURCE_DIR belongs to, or "".
function(owner_of relative out)
  foreach(unit ${units})
    if(relative MATCHES "^${unit}/[^/]+$")
      set(${out} ${unit} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  if(relative MATCHES "^programs/([^/]+)/[^/]+$")
    set(${out} programs/${CMAKE_MATCH_1} PARENT_SCOPE)
    return()
  endif()
  set(${out} "" PARENT_SCOPE)
endfunction()

function(check_file file relative)
  owner_of(${relative} owner)
  if(owner STREQUAL "")
    return()
  endif()
  file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line ${lines})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" included "${line}")
    get_filename_component(folder "${included}" DIRECTORY)
    get_filename_component(name "${included}" NAME)
    set(fine FALSE)
    if(included STREQUAL "fwshared.h")
      set(fine TRUE)
    elseif(owner MATCHES "^programs/")
      if(folder STREQUAL "")
        # A program's own header, or one of programs/common.
        string(REGEX REPLACE "^programs/" "" program ${owner})
        foreach(dir ${owner} programs/common ${program_headers_${program}})
          if(EXISTS ${SOURCE_DIR}/${dir}/${name})
            set(fine TRUE)
          endif()
        endforeach()
      elseif(folder IN_LIST program_allowed)
        set(fine TRUE)
      endif()
    elseif(folder STREQUAL owner OR folder IN_LIST allowed_${owner})
      set(fine TRUE)
    endif()
    if(NOT fine)
      set(faults "${faults}  ${relative}: #include \"${included}\" (${owner} may not)\n" PARENT_SCOPE)
    endif()
  endforeach()
endfunction()

file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR}
     ${SOURCE_DIR}/common/*.cpp ${SOURCE_DIR}/common/*.h ${SOURCE_DIR}/shm/*.cpp ${SOURCE_DIR}/shm/*.h
     ${SOURCE_DIR}/nvram/*.cpp ${SOURCE_DIR}/nvram/*.h ${SOURCE_DIR}/device_detect/*.cpp
     ${SOURCE_DIR}/device_detect/*.h ${SOURCE_DIR}/dil/*.cpp ${SOURCE_DIR}/dil/*.h
     ${SOURCE_DIR}/dil_crawler/*.cpp ${SOURCE_DIR}/dil_crawler/*.h ${SOURCE_DIR}/security_agent/*.cpp
     ${SOURCE_DIR}/security_agent/*.h ${SOURCE_DIR}/config_store/*.cpp ${SOURCE_DIR}/config_store/*.h
     ${SOURCE_DIR}/abi/*.cpp ${SOURCE_DIR}/programs/*.cpp ${SOURCE_DIR}/programs/*.h)
list(LENGTH sources checked)
if(checked LESS 100)
  message(FATAL_ERROR "only ${checked} files found under ${SOURCE_DIR}: not the source tree")
endif()
foreach(relative ${sources})
  check_file(${SOURCE_DIR}/${relative} ${relative})
endforeach()
if(PLANT)
  check_file(${PLANT} ${PLANT_AS})
endif()
if(faults)
  message(FATAL_ERROR "includes across the layers:\n${faults}")
endif()
message(STATUS "${checked} files keep the layers")
