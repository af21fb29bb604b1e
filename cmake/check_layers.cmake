# The layer check: cmake -DMANIFEST=<manifest.cmake> -P check_layers.cmake
# Reads every registered file's quoted #include lines, finds the header the compiler would take
# (the including file's folder first, then the source root) and, when that header belongs to
# another registered module, requires that module to lie below the includer in the declared
# graph. Fails with one line per offending include.
cmake_minimum_required(VERSION 3.25)
if(NOT MANIFEST OR NOT EXISTS "${MANIFEST}")
  message(FATAL_ERROR "check_layers: pass -DMANIFEST=<file> naming an existing manifest")
endif()
include("${MANIFEST}")

# Which module owns each file.
foreach(l ${LAYERS})
  foreach(f ${LAYER_FILES_${l}})
    get_filename_component(f "${f}" ABSOLUTE)
    string(MD5 key "${f}")
    set(OWNER_${key} ${l})
  endforeach()
endforeach()

# Everything a module reaches through its links, itself excluded.
function(reach layer out)
  set(seen "")
  set(queue ${LAYER_DEPS_${layer}})
  while(queue)
    list(POP_FRONT queue d)
    if(NOT d IN_LIST seen)
      list(APPEND seen ${d})
      list(APPEND queue ${LAYER_DEPS_${d}})
    endif()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

set(problems "")
foreach(l ${LAYERS})
  reach(${l} below)
  foreach(f ${LAYER_FILES_${l}})
    get_filename_component(dir "${f}" DIRECTORY)
    file(STRINGS "${f}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*$" "\\1" header "${line}")
      set(found "")
      foreach(base "${dir}" "${LAYER_ROOT}")
        if(NOT found AND EXISTS "${base}/${header}")
          get_filename_component(found "${base}/${header}" ABSOLUTE)
        endif()
      endforeach()
      if(NOT found)
        continue()  # not one of ours (generated files, system headers in quotes)
      endif()
      string(MD5 key "${found}")
      set(owner "${OWNER_${key}}")
      if(NOT owner OR owner STREQUAL l OR owner IN_LIST below)
        continue()
      endif()
      file(RELATIVE_PATH rel "${LAYER_ROOT}" "${f}")
      string(REPLACE ";" ", " allowed "${below}")
      if(NOT allowed)
        set(allowed "nothing else")
      endif()
      list(APPEND problems
           "${rel}: includes \"${header}\" of ${owner}, which is not below ${l} (${l} may include ${allowed})")
    endforeach()
  endforeach()
endforeach()

if(problems)
  list(LENGTH problems n)
  string(REPLACE ";" "\n  " text "${problems}")
  message(FATAL_ERROR "Layer check failed: ${n} include(s) point up or sideways in the module "
                      "graph declared in CMakeLists.txt:\n  ${text}\n"
                      "Move the code to a lower module, or link the lower module to the higher "
                      "one if the arrow really points down.")
endif()
