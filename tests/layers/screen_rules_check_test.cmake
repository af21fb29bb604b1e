# Runs the screen-rules check over scratch trees, each holding one file; the check must pass or
# fail as the case says, and a failure must name the file and line.
#   cmake -DCHECK_SCRIPT=<check_screen_rules.cmake> -DWORK_DIR=<scratch dir> -P screen_rules_check_test.cmake
cmake_minimum_required(VERSION 3.25)

set(failures "")

# run_case(<name> <file> <content> PASS|FAIL [texts the failure must show...])
# The content's @ stands for a semicolon, so cases read as C++; it starts on line 3 of the file.
function(run_case name file content expect)
  set(root "${WORK_DIR}/${name}")
  file(REMOVE_RECURSE "${root}")
  string(REPLACE "@" ";" content "${content}")
  file(WRITE "${root}/${file}" "#include <QString>\n\n${content}\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_ROOT=${root} -P ${CHECK_SCRIPT}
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

set(catch_head "void P::save() {\n  try {\n    store()@\n  } catch (const std::exception& e) {")

# Sound catches in a screen: through the policy, rethrown, or exempt with a reason.
run_case(catch_failure_message ui/pages/p.cpp
         "${catch_head}\n    error_->setText(failureMessage(e, QStringLiteral(\"save it\")))@\n  }\n}" PASS)
run_case(catch_load_failure    ui/pages/p.cpp
         "${catch_head} showLoadFailure(e, kWhat)@ }\n  try { a()@ } catch (...) { loadFailure_->show(e, w)@ }\n}" PASS)
run_case(catch_load_text       ui/pages/p.cpp
         "${catch_head} failure = loadFailureText(e, w, where)@ }\n}" PASS)
run_case(catch_rethrows        ui/pages/p.cpp "${catch_head} QFile::remove(partial)@ throw@ }\n}" PASS)
run_case(catch_exempt          ui/pages/p.cpp
         "${catch_head}\n    // error-policy-exempt: the print says it in its own words\n    logDeveloperError(w, errorText(e))@\n  }\n}" PASS)
run_case(catch_policy_nested   ui/pages/p.cpp
         "${catch_head}\n    if (shown) { run([&] { area->setText(failureMessage(e))@ })@ }\n  }\n}" PASS)
run_case(catch_outside_pages   ui/widgets/w.cpp "void f() { try { g()@ } catch (...) { family.clear()@ } }" PASS)
run_case(catch_in_words        ui/pages/p.cpp
         "QString s = QStringLiteral(\"catch (x) { }\")@ // } catch (...) { }\n/* catch (...) {} */ int n@" PASS)
# Sound looks: the style module, a sheet from a style function, colours from the palette.
run_case(style_module          ui/style.cpp
         "QString s() { return QStringLiteral(\"QLabel{color:#6b7280;background:rgba(0,0,0,40)}\")@ }\nconst QColor c(1, 2, 3)@ void f(QWidget* w) { w->setStyleSheet(\"color:red\")@ p.setPen(Qt::white)@ }" PASS)
run_case(sheet_from_style      ui/widgets/card.cpp
         "void f() { label->setStyleSheet(style::textColorSheet(c, old))@ w->setStyleSheet(QString())@ w->setStyleSheet(sheet)@ }" PASS)
run_case(palette_colours       ui/widgets/w.cpp
         "void f() { p.setPen(style::color::text)@ QColor none@ QColor c = QColor()@ p.setBrush(Qt::NoBrush)@ p.fillRect(r, Qt::transparent)@ QColor tone(ToneKind k)@ }" PASS)
run_case(hash_not_a_colour     host/h.cpp
         "#ifdef ABC\n#define FEED 1\n#endif\nauto s = QStringLiteral(\"#selectionBar{border:1px}\")@ auto t = QStringLiteral(\"a&#160@b\")@" PASS)
run_case(colour_in_comment     ui/w.cpp "// was #ff0000, then QColor(1, 2, 3) and Qt::red\nint n@" PASS)

# A catch in a screen that bypasses the policy.
run_case(catch_raw_text        ui/pages/p.cpp
         "${catch_head}\n    error_->setText(QString::fromUtf8(e.what()))@\n  }\n}" FAIL
         "ui/pages/p.cpp:6: a catch that does not go through the error policy"
         "error_->setText(QString::fromUtf8(e.what()))")
run_case(catch_empty           ui/pages/p.cpp "void f() {\n  try { g()@ } catch (...) {}\n}" FAIL
         "ui/pages/p.cpp:4: an empty catch block")
run_case(catch_comment_only    ui/pages/p.cpp
         "${catch_head}\n    // nothing to do\n  }\n}" FAIL "ui/pages/p.cpp:6: an empty catch block")
run_case(catch_exempt_empty    ui/pages/p.cpp
         "${catch_head}\n    // error-policy-exempt: the defaults stay\n  }\n}" FAIL
         "ui/pages/p.cpp:6: an empty catch block")
run_case(catch_exempt_no_why   ui/pages/p.cpp
         "${catch_head}\n    // error-policy-exempt:\n    logDeveloperError(w, errorText(e))@\n  }\n}" FAIL
         "ui/pages/p.cpp:6: a catch that does not go through the error policy")
run_case(catch_exempt_outside  ui/pages/p.cpp
         "void f() {\n  try { g()@ }\n  // error-policy-exempt: said above the block, not in it\n  catch (...) { log()@ }\n}" FAIL
         "ui/pages/p.cpp:6: a catch that does not go through the error policy")
run_case(catch_unlogged_text   ui/pages/p.cpp "${catch_head} area->setText(failureText(e))@ }\n}" FAIL
         "ui/pages/p.cpp:6: a catch that does not go through the error policy")
run_case(catch_second_of_two   ui/pages/tables.h
         "${catch_head} showLoadFailure(e, w)@ }\n  try {\n    b()@\n  } catch (...) {\n    failed(exceptionText(std::current_exception()))@\n  }\n}" FAIL
         "ui/pages/tables.h:9: a catch that does not go through the error policy")
# A style sheet written at the call.
run_case(sheet_literal_arg     ui/widgets/w.cpp
         "void f() {\n  w->setStyleSheet(QStringLiteral(\"color:%1@\").arg(css(c)))@\n}" FAIL
         "ui/widgets/w.cpp:4: a style sheet written at the call, outside the style module")
run_case(sheet_over_lines      host/startup.cpp
         "void f() {\n  int n@\n  card->setStyleSheet(\n      \"#card { background: white@ }\")@\n}" FAIL
         "host/startup.cpp:5: a style sheet written at the call")
run_case(sheet_in_app          app/main.cpp "int main() { app.setStyleSheet(QLatin1String(\"QWidget{}\"))@ }" FAIL
         "app/main.cpp:3: a style sheet written at the call")
# A colour written outside the style module, each kind, with its line.
run_case(hex_in_html           ui/update_shell.cpp
         "auto s = QStringLiteral(\n    \"<span style=\\\"color:#6b7280\\\">x</span>\")@" FAIL
         "ui/update_shell.cpp:4: a colour written outside the style module" "#6b7280")
run_case(hex_short_and_alpha   ui/w.cpp "auto a = \"color:#fff\"@\nauto b = \"color:#ff000080\"@" FAIL
         "ui/w.cpp:3: a colour written" "#fff" "ui/w.cpp:4: a colour written" "#ff000080")
run_case(rgba_in_sheet         ui/w.cpp "auto a = \"background:rgba(0, 0, 0, 40)\"@" FAIL
         "ui/w.cpp:3: a colour written outside the style module" "rgba(0, 0, 0, 40)")
run_case(qcolor_numbers        ui/widgets/modal_layer.cpp
         "void f() {\n  p.fillRect(rect(), QColor(0, 0, 0, 128))@\n}" FAIL
         "ui/widgets/modal_layer.cpp:4: a colour built outside the style module" "QColor(0, 0, 0, 128)")
run_case(qcolor_declared       ui/w.cpp "int n@\nconst QColor faint(107, 114, 128)@" FAIL
         "ui/w.cpp:4: a colour built outside the style module" "QColor faint(107, 114, 128)")
run_case(qcolor_from_name      ui/w.cpp "QColor c(\"red\")@ QColor d = QColor::fromRgb(1, 2, 3)@ QRgb e = qRgb(1, 2, 3)@" FAIL
         "ui/w.cpp:3: a colour built" "QColor c(\"s\")" "QColor::fromRgb(1, 2, 3)" "qRgb(1, 2, 3)")
run_case(named_colours         host/h.cpp "void f() {\n  p.setBrush(Qt::white)@\n  p.setPen(QColorConstants::Svg::red)@\n}" FAIL
         "host/h.cpp:4: a named colour outside the style module" "Qt::white"
         "host/h.cpp:5: a named colour" "QColorConstants::Svg::red")

if(failures)
  string(REPLACE ";" "\n" text "${failures}")
  message(FATAL_ERROR "${text}")
endif()
message(STATUS "screen-rules check: every case passed")
