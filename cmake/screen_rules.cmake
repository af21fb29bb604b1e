# The screen-rules check (cmake/check_screen_rules.cmake) as a step of every build: it reads the
# sources of the window (ui/, host/, app/) and fails the build, naming file and line, on a catch
# in a screen that bypasses the error policy, a style sheet written at a call and a colour
# written outside the style module. Every library waits for it, through the layer check.
# Include after tallivo_layer_check().

set(TALLIVO_SCREEN_RULES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/check_screen_rules.cmake)
file(GLOB_RECURSE _screen_sources CONFIGURE_DEPENDS
     ${CMAKE_SOURCE_DIR}/ui/*.cpp ${CMAKE_SOURCE_DIR}/ui/*.h
     ${CMAKE_SOURCE_DIR}/host/*.cpp ${CMAKE_SOURCE_DIR}/host/*.h
     ${CMAKE_SOURCE_DIR}/app/*.cpp ${CMAKE_SOURCE_DIR}/app/*.h)

set(_stamp ${CMAKE_BINARY_DIR}/screen_rules/checked.stamp)
add_custom_command(OUTPUT ${_stamp}
  COMMAND ${CMAKE_COMMAND} -DSOURCE_ROOT=${CMAKE_SOURCE_DIR} -P ${TALLIVO_SCREEN_RULES_SCRIPT}
  COMMAND ${CMAKE_COMMAND} -E touch ${_stamp}
  DEPENDS ${TALLIVO_SCREEN_RULES_SCRIPT} ${_screen_sources}
  COMMENT "Checking that screens show failures through the error policy and take their colours from the style module"
  VERBATIM)
add_custom_target(tallivo_screen_rules ALL DEPENDS ${_stamp})
add_dependencies(tallivo_layers tallivo_screen_rules)
