# Runs the layer check over scratch trees of four modules, low <- mid <- high and an unrelated
# side, each case adding one #include line to one file; it must pass or fail as the graph says.
#   cmake -DCHECK_SCRIPT=<check_layers.cmake> -DWORK_DIR=<scratch dir> -P layer_check_test.cmake
cmake_minimum_required(VERSION 3.25)

set(failures "")

# run_case(<name> <file> <include line> PASS|FAIL [texts the failure must show...])
function(run_case name file line expect)
  set(root "${WORK_DIR}/${name}")
  file(REMOVE_RECURSE "${root}")
  foreach(m low mid high side)
    file(WRITE "${root}/${m}/${m}.h" "#pragma once\n")
    file(WRITE "${root}/${m}/${m}.cpp" "#include \"${m}/${m}.h\"\n")
  endforeach()
  file(APPEND "${root}/${file}" "${line}\n")
  set(text "set(LAYER_ROOT \"${root}\")\nset(LAYERS tallivo_low tallivo_mid tallivo_high tallivo_side)\n")
  foreach(m low mid high side)
    string(APPEND text "set(LAYER_FILES_tallivo_${m} \"${root}/${m}/${m}.h;${root}/${m}/${m}.cpp\")\n")
  endforeach()
  string(APPEND text "set(LAYER_DEPS_tallivo_mid tallivo_low)\nset(LAYER_DEPS_tallivo_high tallivo_mid)\n")
  file(WRITE "${root}/manifest.cmake" "${text}")
  execute_process(COMMAND ${CMAKE_COMMAND} -DMANIFEST=${root}/manifest.cmake -P ${CHECK_SCRIPT}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(problems "")
  if(expect STREQUAL "PASS" AND NOT rc EQUAL 0)
    list(APPEND problems "rejected a permitted include: ${err}")
  elseif(expect STREQUAL "FAIL")
    if(rc EQUAL 0)
      list(APPEND problems "accepted the include")
    endif()
    string(REGEX REPLACE "[ \n]+" " " flat "${err}")
    foreach(needle ${ARGN})
      string(FIND "${flat}" "${needle}" at)
      if(at EQUAL -1)
        list(APPEND problems "message lacks \"${needle}\": ${err}")
      endif()
    endforeach()
  endif()
  if(problems)
    set(failures ${failures} "${name}: ${problems}" PARENT_SCOPE)
  endif()
endfunction()

run_case(downward_two_levels high/high.cpp "#include \"low/low.h\"" PASS)
run_case(own_folder_by_name  low/low.cpp   "#include \"low.h\"" PASS)
run_case(not_a_module_header mid/mid.cpp   "#include \"generated/version.h\"" PASS)
run_case(upward_from_source  low/low.cpp   "#include \"high/high.h\"" FAIL
         "low/low.cpp: includes \"high/high.h\" of tallivo_high, which is not below tallivo_low")
run_case(upward_from_header  low/low.h     "#include \"mid/mid.h\"" FAIL
         "low/low.h: includes \"mid/mid.h\" of tallivo_mid")
run_case(upward_by_relative  mid/mid.cpp   "#  include \"../high/high.h\"" FAIL
         "mid/mid.cpp: includes \"../high/high.h\" of tallivo_high"
         "tallivo_mid may include tallivo_low")
run_case(sideways            high/high.cpp "#include \"side/side.h\"" FAIL
         "includes \"side/side.h\" of tallivo_side, which is not below tallivo_high"
         "tallivo_high may include tallivo_mid, tallivo_low")

if(failures)
  string(REPLACE ";" "\n" text "${failures}")
  message(FATAL_ERROR "${text}")
endif()
message(STATUS "layer check: every case passed")
