# The string-join check (cmake/check_string_joins.cmake) as a step of every build: it reads every
# source and CMake file of the tree and fails the build on a `%` join taken by `auto` or on
# QT_USE_QSTRINGBUILDER being defined. Every library waits for it, through the layer check.
# Include after tallivo_layer_check().

set(TALLIVO_STRING_JOIN_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/check_string_joins.cmake)
set(_flags "${CMAKE_CXX_FLAGS} ${CMAKE_C_FLAGS}")
foreach(_config DEBUG RELEASE RELWITHDEBINFO MINSIZEREL)
  string(APPEND _flags " ${CMAKE_CXX_FLAGS_${_config}}")
endforeach()
# Flags given at configure time are known now: refuse them before anything is generated.
execute_process(COMMAND ${CMAKE_COMMAND} "-DEXTRA_FLAGS=${_flags}"
                        -P ${TALLIVO_STRING_JOIN_SCRIPT}
                RESULT_VARIABLE _rc ERROR_VARIABLE _err)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "${_err}")
endif()

# The files it reads: every source and CMake file outside build trees and hidden folders.
set(_inputs "")
file(GLOB _top LIST_DIRECTORIES true ${CMAKE_SOURCE_DIR}/*)
foreach(_e ${_top})
  get_filename_component(_name "${_e}" NAME)
  if(IS_DIRECTORY "${_e}")
    if(_name MATCHES "^\\." OR EXISTS "${_e}/CMakeCache.txt" OR _e STREQUAL CMAKE_BINARY_DIR)
      continue()
    endif()
    file(GLOB_RECURSE _files CONFIGURE_DEPENDS ${_e}/*.cpp ${_e}/*.h ${_e}/CMakeLists.txt ${_e}/*.cmake)
    list(APPEND _inputs ${_files})
  elseif(_name STREQUAL "CMakeLists.txt")
    list(APPEND _inputs ${_e})
  endif()
endforeach()

set(_stamp ${CMAKE_BINARY_DIR}/string_joins/checked.stamp)
add_custom_command(OUTPUT ${_stamp}
  COMMAND ${CMAKE_COMMAND} -DSOURCE_ROOT=${CMAKE_SOURCE_DIR} -P ${TALLIVO_STRING_JOIN_SCRIPT}
  COMMAND ${CMAKE_COMMAND} -E touch ${_stamp}
  DEPENDS ${TALLIVO_STRING_JOIN_SCRIPT} ${_inputs}
  COMMENT "Checking that no QStringBuilder join is kept by auto"
  VERBATIM)
add_custom_target(tallivo_string_joins ALL DEPENDS ${_stamp})
add_dependencies(tallivo_layers tallivo_string_joins)
