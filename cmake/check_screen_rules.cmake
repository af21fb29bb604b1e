# The screen-rules check: cmake -DSOURCE_ROOT=<tree> -P check_screen_rules.cmake
# Reads the sources of the window (ui/, host/, app/) and fails with one line per finding,
# "<file>:<line>: <what>: <code>", on:
#  1. a `catch` in ui/pages whose block does not go through the screens' error policy: it must
#     call tryAction, failureMessage, loadFailureText, showLoadFailure or a load failure's
#     show (`loadFailure_->show(e, …)`), or rethrow (`throw;`), or carry the comment
#     `// error-policy-exempt: <why>` inside the block. A block with no statement fails always.
#  2. a static style sheet outside the style module: `setStyleSheet(` whose argument is written
#     at the call as a string literal (also wrapped: QStringLiteral("…"), QLatin1String("…"),
#     QString("…"), tr("…"), and a literal followed by .arg(…)). A sheet that follows a value
#     comes from a function of the style module.
#  3. a colour written outside the style module: `#rgb`, `#rgba`, `#rrggbb`, `#rrggbbaa`,
#     rgb(…)/rgba(…)/hsl(…) with numbers, QColor built from numbers, a literal or a named colour,
#     QColor::from…(…), qRgb/qRgba, QColorConstants::…, and Qt's named colours (Qt::white …,
#     but not Qt::transparent, which is no colour).
# The style module is ui/style.h, ui/style.cpp, ui/style_*.cpp and ui/look.h. Comments are not
# read (a colour in a comment is no colour), except for the exemption comment of rule 1.
cmake_minimum_required(VERSION 3.25)

if(NOT SOURCE_ROOT OR NOT IS_DIRECTORY "${SOURCE_ROOT}")
  message(FATAL_ERROR "check_screen_rules: pass -DSOURCE_ROOT=<folder>")
endif()
get_filename_component(SOURCE_ROOT "${SOURCE_ROOT}" ABSOLUTE)

set(SOURCES "")
foreach(dir ui host app)
  if(IS_DIRECTORY "${SOURCE_ROOT}/${dir}")
    file(GLOB_RECURSE found "${SOURCE_ROOT}/${dir}/*.cpp" "${SOURCE_ROOT}/${dir}/*.h")
    list(APPEND SOURCES ${found})
  endif()
endforeach()
list(SORT SOURCES)

# Stand-ins while text is handled as a CMake list, where `;` splits and brackets group.
string(ASCII 1 SEMI)
string(ASCII 2 OPEN)
string(ASCII 3 CLOSE)
# What the exemption comment leaves in the code, so that it is seen inside its block.
set(EXEMPT "__error_policy_exempt__")

set(ws "[ \t\n]*")
set(b "(^|[^A-Za-z0-9_])")  # a word starts here
set(h "[0-9a-fA-F]")
# Tokens of a source: raw, string and character literals, line and block comments, and the code
# between them.
set(token "R\"\\(([^)]|\\)[^\"])*\\)\"|\"([^\"\\\\\n]|\\\\.)*\"|'([^'\\\\\n]|\\\\.)*'|//[^\n]*|/\\*([^*]|\\*+[^*/])*\\*+/|[^\"'/R]+|.")

# Two readings of a source, line for line, with `;` and brackets as their stand-ins and no
# comment: `code`, where every literal is emptied to "s" or 's' (the structure the compiler sees),
# and `text`, where literals keep what they say (the colours written in style sheets and HTML).
function(read_source file out_code out_text)
  file(READ "${file}" raw)
  string(REGEX REPLACE "([0-9])'([0-9])" "\\1\\2" raw "${raw}")  # digit separators
  string(REGEX REPLACE "([0-9])'([0-9])" "\\1\\2" raw "${raw}")
  string(REPLACE ";" "${SEMI}" raw "${raw}")
  string(REPLACE "[" "${OPEN}" raw "${raw}")
  string(REPLACE "]" "${CLOSE}" raw "${raw}")
  string(REGEX MATCHALL "${token}" tokens "${raw}")
  set(code "")
  set(text "")
  foreach(t IN LISTS tokens)
    if(t MATCHES "^R?\"." AND NOT t MATCHES "^R[^\"]")
      string(REGEX REPLACE "[^\n]" "" breaks "${t}")
      string(APPEND code "\"s\"${breaks}")
      string(APPEND text "${t}")
    elseif(t MATCHES "^'.")
      string(APPEND code "'s'")
      string(APPEND text "${t}")
    elseif(t MATCHES "^//")
      if(t MATCHES "^//[ \t]*error-policy-exempt:[ \t]*[A-Za-z]")
        string(APPEND code " ${EXEMPT} ")
      endif()
    elseif(t MATCHES "^/\\*")
      string(REGEX REPLACE "[^\n]" "" breaks "${t}")
      string(APPEND code "${breaks}")
      string(APPEND text "${breaks}")
    else()
      string(APPEND code "${t}")
      string(APPEND text "${t}")
    endif()
  endforeach()
  set(${out_code} "${code}" PARENT_SCOPE)
  set(${out_text} "${text}" PARENT_SCOPE)
endfunction()

# Shown on one line, with its own characters back.
function(shown_form in out)
  string(REGEX REPLACE "[ \t\n]+" " " s "${in}")
  string(REGEX REPLACE "[\\${SEMI}]+$" "" s "${s}")
  string(REPLACE "${SEMI}" "\\;" s "${s}")
  string(REPLACE "${OPEN}" "[" s "${s}")
  string(REPLACE "${CLOSE}" "]" s "${s}")
  string(STRIP "${s}" s)
  string(LENGTH "${s}" n)
  if(n GREATER 100)
    string(SUBSTRING "${s}" 0 100 s)
    string(APPEND s "…")
  endif()
  set(${out} "${s}" PARENT_SCOPE)
endfunction()

# Appends "<file>:<line>: <what>: <code>" to problems for every match of `regex` in `text`.
# A match may begin with the character before its first word, a line break among them.
function(find_all rel text regex what)
  string(REGEX MATCHALL "${regex}" hits "${text}")
  set(rest "${text}")
  set(line 1)
  foreach(hit IN LISTS hits)
    string(FIND "${rest}" "${hit}" at)
    string(SUBSTRING "${rest}" 0 ${at} before)
    string(REGEX REPLACE "[A-Za-z0-9_#\"].*$" "" lead "${hit}")
    string(REGEX MATCHALL "\n" breaks "${before}${lead}")
    list(LENGTH breaks n)
    math(EXPR start "${line} + ${n}")
    string(REGEX MATCHALL "\n" breaks "${before}${hit}")
    list(LENGTH breaks n)
    math(EXPR line "${line} + ${n}")
    string(LENGTH "${before}${hit}" cut)
    string(SUBSTRING "${rest}" ${cut} -1 rest)
    shown_form("${hit}" s)
    list(APPEND problems "${rel}:${start}: ${what}: ${s}")
  endforeach()
  set(problems "${problems}" PARENT_SCOPE)
endfunction()

# Rule 1: walks the code brace by brace; a `{` right after `catch (…)` opens a catch block, and
# its matching `}` closes it, whatever is nested between.
set(policy_call
    "${b}(tryAction|failureMessage|loadFailureText|showLoadFailure)${ws}\\(|[Ff]ailure(_|\\(\\))?${ws}(->|\\.)${ws}show${ws}\\(|${b}throw${ws}${SEMI}")
function(check_catches rel code)
  string(REGEX MATCHALL "[{}]|[^{}]+" pieces "${code}")
  set(line 1)
  set(depth 0)
  set(open "")       # indexes of the catch blocks being read
  set(next 0)
  set(pending "")    # line of a `catch (…)` waiting for its `{`
  foreach(p IN LISTS pieces)
    if(p STREQUAL "{")
      math(EXPR depth "${depth} + 1")
      foreach(i IN LISTS open)
        string(APPEND body_${i} "{")
      endforeach()
      if(pending)
        set(line_${next} ${pending})
        set(depth_${next} ${depth})
        set(body_${next} "")
        list(APPEND open ${next})
        math(EXPR next "${next} + 1")
        set(pending "")
      endif()
    elseif(p STREQUAL "}")
      set(still "")
      foreach(i IN LISTS open)
        if(depth EQUAL depth_${i})
          set(block "${body_${i}}")
          string(REPLACE "${EXEMPT}" "" bare "${block}")
          string(STRIP "${bare}" bare)
          if(bare STREQUAL "")
            string(CONCAT msg "${rel}:${line_${i}}: an empty catch block (show the failure with "
                            "failureMessage, or log it and say why it is not shown)")
            list(APPEND problems "${msg}")
          elseif(NOT block MATCHES "${policy_call}" AND NOT block MATCHES "${EXEMPT}")
            shown_form("${block}" s)
            string(CONCAT msg "${rel}:${line_${i}}: a catch that does not go through the error "
                            "policy (failureMessage, tryAction, showLoadFailure, or "
                            "// error-policy-exempt: <why>): { ${s} }")
            list(APPEND problems "${msg}")
          endif()
        else()
          string(APPEND body_${i} "}")
          list(APPEND still ${i})
        endif()
      endforeach()
      set(open ${still})
      math(EXPR depth "${depth} - 1")
    else()
      foreach(i IN LISTS open)
        string(APPEND body_${i} "${p}")
      endforeach()
      set(pending "")
      if(p MATCHES "${b}catch${ws}\\(.*\\)${ws}$")
        string(FIND "${p}" "catch" at REVERSE)
        string(SUBSTRING "${p}" 0 ${at} before)
        string(REGEX MATCHALL "\n" breaks "${before}")
        list(LENGTH breaks n)
        math(EXPR pending "${line} + ${n}")
      endif()
      string(REGEX MATCHALL "\n" breaks "${p}")
      list(LENGTH breaks n)
      math(EXPR line "${line} + ${n}")
    endif()
  endforeach()
  set(problems "${problems}" PARENT_SCOPE)
endfunction()

set(named_colours "white|black|red|darkRed|green|darkGreen|blue|darkBlue|cyan|darkCyan|magenta|darkMagenta|yellow|darkYellow|gray|darkGray|lightGray|color0|color1")
set(string_wrap "(QStringLiteral|QLatin1String|QLatin1StringView|QStringView|QString|QString::fromUtf8|QString::fromLatin1|tr|QObject::tr)${ws}\\(${ws}")

set(problems "")
foreach(f ${SOURCES})
  file(RELATIVE_PATH rel "${SOURCE_ROOT}" "${f}")
  file(READ "${f}" raw)
  set(style_module FALSE)
  if(rel MATCHES "^ui/(style\\.h|style(_[A-Za-z0-9_]+)?\\.cpp|look\\.h)$")
    set(style_module TRUE)
  endif()
  set(in_pages FALSE)
  if(rel MATCHES "^ui/pages/")
    set(in_pages TRUE)
  endif()
  # Only files that could hold a finding are read closely.
  set(suspect FALSE)
  if(in_pages AND raw MATCHES "catch")
    set(suspect TRUE)
  endif()
  if(NOT style_module AND raw MATCHES "setStyleSheet|QColor|qRgb|Qt::|rgb|hsl|#${h}${h}${h}")
    set(suspect TRUE)
  endif()
  if(NOT suspect)
    continue()
  endif()
  read_source("${f}" code text)

  if(in_pages)
    check_catches("${rel}" "${code}")
  endif()
  if(style_module)
    continue()
  endif()

  find_all("${rel}" "${code}"
           "setStyleSheet${ws}\\(${ws}(${string_wrap})?(u8|u|U|L)?\"[^${SEMI}{}]*"
           "a style sheet written at the call, outside the style module (give the widget a look, or take the sheet from a function of ui/style.h)")
  find_all("${rel}" "${text}"
           "(^|[^&])#${h}${h}${h}(${h}${h}${h}${h}${h}|${h}${h}${h}|${h})?([^0-9A-Za-z_]|$)"
           "a colour written outside the style module (take it from style::color)")
  find_all("${rel}" "${text}"
           "${b}(rgba?|hsla?|hsva?)${ws}\\(${ws}[0-9][^)\n]*\\)?"
           "a colour written outside the style module (take it from style::color)")
  find_all("${rel}" "${code}"
           "${b}QColor([ \t\n&]+[A-Za-z_][A-Za-z0-9_]*)?${ws}[({]${ws}([0-9.-]|u?\")[^${SEMI}{}\n]*"
           "a colour built outside the style module (take it from style::color)")
  find_all("${rel}" "${code}"
           "${b}(QColor${ws}::${ws}from[A-Za-z]+|qRgba?|qRgb64)${ws}\\([^${SEMI}{}\n]*"
           "a colour built outside the style module (take it from style::color)")
  find_all("${rel}" "${code}"
           "${b}(QColorConstants${ws}::${ws}[A-Za-z:]+|Qt${ws}::${ws}(${named_colours}))([^A-Za-z0-9_]|$)"
           "a named colour outside the style module (take it from style::color)")
endforeach()

if(problems)
  list(LENGTH problems n)
  string(REPLACE ";" "\n  " text "${problems}")
  string(REPLACE "\\\n  " ";" text "${text}")
  message(FATAL_ERROR "Screen-rules check failed: ${n} finding(s):\n  ${text}\n"
                      "Screens show a failure through the error policy (ui/page.h) and take "
                      "colours and style sheets from the style module (ui/style.h); the rules "
                      "are in ui/README.md.")
endif()
