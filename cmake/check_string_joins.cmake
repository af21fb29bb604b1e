# The string-join check: cmake -DSOURCE_ROOT=<tree> -P check_string_joins.cmake
#                    or: cmake -DEXTRA_FLAGS=<compiler flags> -P check_string_joins.cmake
# A `%` join of strings is a QStringBuilder: an expression object that holds references to its
# operands. Named as QString it is turned into text at once and nothing dangles; taken by `auto`
# (a variable, a lambda's init-capture, a lambda or function whose return type is deduced) it
# keeps those references until it is read, and by then the temporaries it points to are gone.
# QT_USE_QSTRINGBUILDER turns every `+` of strings into such a join, so it may not be defined.
# Fails with one line per finding. Build trees (folders holding a CMakeCache.txt) are skipped.
cmake_minimum_required(VERSION 3.25)

# Spelled in two parts so that this file does not find itself.
string(CONCAT qsb "QT_USE_QSTRING" "BUILDER")

# Flags handed to the configure step (CMAKE_CXX_FLAGS and the like); alone without SOURCE_ROOT.
if(EXTRA_FLAGS MATCHES "${qsb}")
  message(FATAL_ERROR "String-join check failed: the compiler flags define ${qsb}: ${EXTRA_FLAGS}")
endif()
if(NOT DEFINED SOURCE_ROOT AND DEFINED EXTRA_FLAGS)
  return()
endif()
if(NOT SOURCE_ROOT OR NOT IS_DIRECTORY "${SOURCE_ROOT}")
  message(FATAL_ERROR "check_string_joins: pass -DSOURCE_ROOT=<folder>")
endif()
get_filename_component(SOURCE_ROOT "${SOURCE_ROOT}" ABSOLUTE)

# Every folder below the root except hidden ones and build trees.
function(collect dir out_sources out_cmake)
  set(sources "")
  set(cmake_files "")
  file(GLOB entries LIST_DIRECTORIES true "${dir}/*")
  foreach(e ${entries})
    get_filename_component(name "${e}" NAME)
    if(IS_DIRECTORY "${e}")
      if(name MATCHES "^\\." OR EXISTS "${e}/CMakeCache.txt")
        continue()
      endif()
      collect("${e}" s c)
      list(APPEND sources ${s})
      list(APPEND cmake_files ${c})
    elseif(name MATCHES "\\.(cpp|cc|cxx|h|hpp|mm)$")
      list(APPEND sources "${e}")
    elseif(name STREQUAL "CMakeLists.txt" OR name MATCHES "\\.cmake(\\.in)?$")
      list(APPEND cmake_files "${e}")
    endif()
  endforeach()
  set(${out_sources} ${sources} PARENT_SCOPE)
  set(${out_cmake} ${cmake_files} PARENT_SCOPE)
endfunction()
collect("${SOURCE_ROOT}" SOURCES CMAKE_FILES)

set(problems "")

# Stand-ins while text is handled as a CMake list, where `;` splits and brackets group.
string(ASCII 1 SEMI)
string(ASCII 2 OPEN)
string(ASCII 3 CLOSE)

# CMake files: the name anywhere outside a comment.
foreach(f ${CMAKE_FILES})
  file(READ "${f}" text)
  if(NOT text MATCHES "${qsb}")
    continue()
  endif()
  file(RELATIVE_PATH rel "${SOURCE_ROOT}" "${f}")
  string(REPLACE ";" "${SEMI}" text "${text}")
  string(REPLACE "[" "${OPEN}" text "${text}")
  string(REPLACE "]" "${CLOSE}" text "${text}")
  string(REGEX MATCHALL "[^\n]*\n|[^\n]+$" lines "${text}")
  set(n 0)
  foreach(line IN LISTS lines)
    math(EXPR n "${n} + 1")
    string(REGEX REPLACE "#.*$" "" code "${line}")
    if(code MATCHES "${qsb}")
      string(STRIP "${code}" code)
      string(REPLACE "${SEMI}" "," code "${code}")
      list(APPEND problems "${rel}:${n}: defines ${qsb}: ${code}")
    endif()
  endforeach()
endforeach()

# A `%` that joins: not `%=`, and not followed by a number (the remainder of an integer).
set(join "%[ \t\n]*[^0-9= \t\n]")
set(ident "[A-Za-z_][A-Za-z0-9_]*")
set(ws "[ \t\n]*")
set(stmt "[^${SEMI}{}]*")                    # within one statement
set(inside "[^${OPEN}${CLOSE}${SEMI}{}]*")   # within one capture list
set(line_rest "[^${SEMI}{}\n]*")             # the rest of the line, to show
# Tokens of a source: raw, string and character literals, line and block comments, and the code
# between them.
set(token "R\"\\(([^)]|\\)[^\"])*\\)\"|\"([^\"\\\\\n]|\\\\.)*\"|'([^'\\\\\n]|\\\\.)*'|//[^\n]*|/\\*([^*]|\\*+[^*/])*\\*+/|[^\"'/R]+|.")

# The source as the compiler reads its code, with `;` and brackets as their stand-ins: comments
# gone (a block comment leaves its line breaks, so lines keep their numbers), every literal
# emptied to "s" or 's'.
function(code_of file out)
  file(READ "${file}" text)
  string(REGEX REPLACE "([0-9])'([0-9])" "\\1\\2" text "${text}")  # digit separators
  string(REGEX REPLACE "([0-9])'([0-9])" "\\1\\2" text "${text}")
  string(REPLACE ";" "${SEMI}" text "${text}")
  string(REPLACE "[" "${OPEN}" text "${text}")
  string(REPLACE "]" "${CLOSE}" text "${text}")
  string(REGEX MATCHALL "${token}" tokens "${text}")
  set(code "")
  foreach(t IN LISTS tokens)
    if(t MATCHES "^R?\"." AND NOT t MATCHES "^R[^\"]")
      string(APPEND code "\"s\"")
    elseif(t MATCHES "^'.")
      string(APPEND code "'s'")
    elseif(t MATCHES "^//")
    elseif(t MATCHES "^/\\*")
      string(REGEX REPLACE "[^\n]" "" breaks "${t}")
      string(APPEND code "${breaks}")
    else()
      string(APPEND code "${t}")
    endif()
  endforeach()
  set(${out} "${code}" PARENT_SCOPE)
endfunction()

# Appends "<file>:<line>: <what>: <code>" to problems for each of the hits, which were found in
# this order in `code`. A hit whose value is made a QString at once (`= QString(a % b)`,
# `return QString(a % b)`) is sound and passes.
function(report rel code what)
  set(rest "${code}")
  set(line 1)
  foreach(h IN LISTS ARGN)
    if(h MATCHES "(=|{|return)${ws}QString${ws}[({]")
      continue()  # its place in `rest` is found with the next hit
    endif()
    string(FIND "${rest}" "${h}" at)
    string(SUBSTRING "${rest}" 0 ${at} before)
    # A hit may begin with the line break before its first word.
    string(REGEX REPLACE "[A-Za-z_#${OPEN}${CLOSE}].*$" "" lead "${h}")
    string(REGEX MATCHALL "\n" breaks "${before}${lead}")
    list(LENGTH breaks n)
    math(EXPR start "${line} + ${n}")
    string(REGEX MATCHALL "\n" breaks "${before}${h}")
    list(LENGTH breaks n)
    math(EXPR line "${line} + ${n}")
    string(LENGTH "${before}${h}" cut)
    string(SUBSTRING "${rest}" ${cut} -1 rest)
    # Shown on one line, with its own characters back.
    string(REGEX REPLACE "[ \t\n]+" " " shown "${h}")
    string(REPLACE "${SEMI}" "\\;" shown "${shown}")
    string(REPLACE "${OPEN}" "[" shown "${shown}")
    string(REPLACE "${CLOSE}" "]" shown "${shown}")
    string(STRIP "${shown}" shown)
    list(APPEND problems "${rel}:${start}: ${what}: ${shown}")
  endforeach()
  set(problems "${problems}" PARENT_SCOPE)
endfunction()

foreach(f ${SOURCES})
  file(READ "${f}" raw)
  if(NOT raw MATCHES "%" AND NOT raw MATCHES "${qsb}")
    continue()
  endif()
  file(RELATIVE_PATH rel "${SOURCE_ROOT}" "${f}")
  code_of("${f}" code)
  string(REGEX MATCHALL "#[ \t]*define[ \t]+${qsb}" hits "${code}")
  report("${rel}" "${code}" "defines ${qsb}" ${hits})
  if(NOT code MATCHES "%")
    continue()
  endif()
  # `auto name = ... % ...`, `auto name{... % ...}` (also const auto, auto&, auto*).
  string(REGEX MATCHALL
         "(^|[^A-Za-z0-9_${SEMI}])auto[ \t\n&*]+(const[ \t\n&*]+)?${ident}${ws}(=|{)${stmt}${join}${line_rest}"
         hits "${code}")
  report("${rel}" "${code}" "`auto` takes a `%` join (name its type: QString)" ${hits})
  # A lambda's init-capture `[name = ... % ...]`.
  string(REGEX MATCHALL "${OPEN}${inside}${ident}${ws}=[^${OPEN}${CLOSE}${SEMI}{}=]*${join}${inside}${CLOSE}"
         hits "${code}")
  report("${rel}" "${code}" "a lambda captures a `%` join (capture a QString)" ${hits})
  # A lambda without `-> QString`, or a function declared `auto`, returning a `%` join.
  string(REGEX MATCHALL
         "${CLOSE}${ws}(\\([^()]*\\))?${ws}(mutable${ws})?{[^{}]*return${stmt}${join}${line_rest}"
         hits "${code}")
  report("${rel}" "${code}" "a lambda returns a `%` join as its deduced type (write -> QString)"
         ${hits})
  string(REGEX MATCHALL
         "(^|[^A-Za-z0-9_${SEMI}])auto[ \t\n]+${ident}${ws}\\([^()]*\\)${ws}(const${ws})?{[^{}]*return${stmt}${join}${line_rest}"
         hits "${code}")
  report("${rel}" "${code}" "a function declared `auto` returns a `%` join (declare it QString)"
         ${hits})
endforeach()

if(problems)
  list(LENGTH problems n)
  string(REPLACE ";" "\n  " text "${problems}")
  string(REPLACE "\\\n  " ";" text "${text}")
  message(FATAL_ERROR "String-join check failed: ${n} finding(s):\n  ${text}\n"
                      "A `%` join (QStringBuilder) refers to its operands and is read later, only "
                      "a QString owns its text. Name the type, or join with `+` into a QString.")
endif()
