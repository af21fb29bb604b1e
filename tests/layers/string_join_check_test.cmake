# Runs the string-join check over scratch trees, each holding one file; the check must pass or
# fail as the case says, and a failure must name the file and line.
#   cmake -DCHECK_SCRIPT=<check_string_joins.cmake> -DWORK_DIR=<scratch dir> -P string_join_check_test.cmake
cmake_minimum_required(VERSION 3.25)

set(failures "")
string(CONCAT qsb "QT_USE_QSTRING" "BUILDER")

# run_case(<name> <file> <content> PASS|FAIL [texts the failure must show...])
# The content's @ stands for a semicolon, so cases read as one line of C++ each.
function(run_case name file content expect)
  set(root "${WORK_DIR}/${name}")
  file(REMOVE_RECURSE "${root}")
  string(REPLACE "@" ";" content "${content}")
  file(WRITE "${root}/src/${file}" "#include <QString>\n\n${content}\n")
  set(args -DSOURCE_ROOT=${root})
  if(name STREQUAL "flags_define")  # the configure step passes its flags alone
    set(args "-DEXTRA_FLAGS=-O2 -DQT_NO_KEYWORDS -D${qsb}")
  elseif(name STREQUAL "flags_plain")
    set(args "-DEXTRA_FLAGS=-O2 -DQT_NO_KEYWORDS")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} ${args} -P ${CHECK_SCRIPT}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(problems "")
  if(expect STREQUAL "PASS" AND NOT rc EQUAL 0)
    list(APPEND problems "rejected sound code: ${err}")
  elseif(expect STREQUAL "FAIL")
    if(rc EQUAL 0)
      list(APPEND problems "accepted it")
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

# Sound: the join is a QString at once, or `%` is a remainder, a comment or inside a literal.
run_case(named_qstring      a.cpp "const QString s = QStringLiteral(\"Interest \") % from % u' ' % to@" PASS)
run_case(argument           a.cpp "void f() { addLine(date, QStringLiteral(\"to \") % date)@ }" PASS)
run_case(made_qstring       a.cpp "auto s = QString(first % last)@ auto t = [x = QString(a % b)] { return x@ }@" PASS)
run_case(integer_remainder  a.cpp "const auto frac = cents % 100@ auto odd = [](int n) { return n % 2@ }@" PASS)
run_case(percent_in_literal a.cpp "auto s = QStringLiteral(\"%1 % of %2\").arg(a, b)@ auto c = '%'@" PASS)
run_case(in_comments        a.cpp "// auto s = a % b@\n/* [r = a % b]\n   auto t = x % y@ */ int n = 1'000 % 7@" PASS)
run_case(typed_lambda       a.cpp "auto f = [&]() -> QString { return a % b@ }@" PASS)
run_case(qsb_in_comment     CMakeLists.txt "# ${qsb} stays off: auto s = a + b would dangle.\nadd_compile_definitions(QT_NO_KEYWORDS)" PASS)
run_case(build_tree_skipped build/CMakeCache.txt "" PASS)

# Unsound: the QStringBuilder itself outlives the statement.
run_case(auto_variable      ui/page.cpp "void f(const QString& id) {\n  auto route = QStringLiteral(\"/loans/\") % id@\n}" FAIL
         "src/ui/page.cpp:4: `auto` takes a `%` join" "auto route = QStringLiteral(\"s\") % id")
run_case(const_auto_ref     a.cpp "const auto& label = name % u':'@" FAIL "src/a.cpp:3:")
run_case(over_lines         a.cpp "int x@\nauto text =\n    first\n    % second@" FAIL "src/a.cpp:4:")
run_case(init_capture       ui/detail.cpp "connect(b, &QPushButton::clicked, this,\n  [this, route = target % id] { go(route)@ })@" FAIL
         "src/ui/detail.cpp:4: a lambda captures a `%` join" "route = target % id")
run_case(deduced_lambda     a.cpp "auto f = [&] { return QStringLiteral(\"a\") % b@ }@" FAIL
         "src/a.cpp:3: a lambda returns a `%` join")
run_case(auto_function      a.cpp "auto title(const QString& n) { return n % QStringLiteral(\"!\")@ }" FAIL
         "src/a.cpp:3: a function declared `auto` returns a `%` join")
run_case(define_in_header   a.h "#pragma once\n#define ${qsb}" FAIL "src/a.h:4: defines ${qsb}")
run_case(define_in_cmake    CMakeLists.txt "add_compile_definitions(QT_NO_KEYWORDS ${qsb})" FAIL
         "src/CMakeLists.txt:3: defines ${qsb}")
run_case(flags_define       a.cpp "int n@" FAIL "the compiler flags define ${qsb}")
run_case(flags_plain        a.cpp "int n@" PASS)

if(failures)
  string(REPLACE ";" "\n" text "${failures}")
  message(FATAL_ERROR "${text}")
endif()
message(STATUS "string-join check: every case passed")
