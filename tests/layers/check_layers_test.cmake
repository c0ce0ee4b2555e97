# cmake -DCHECKER=<cmake/check_layers.cmake> -DWORK=<empty folder> -P check_layers_test.cmake
# Runs the layer check on a tree of four libraries: base, low (uses base), high (uses low and
# base) and low_view (a folder whose name starts like low's), one case per run.
cmake_minimum_required(VERSION 3.25)

set(failures 0)

# check(<name> <layer> <uses> <file text> <expected: pass|fail> [<text the report must hold>...])
function(check name layer uses text expected)
  set(root ${WORK}/${name})
  file(REMOVE_RECURSE ${root})
  set(map "base=base;low=low;high=high;low_view=low_view")
  foreach(folder base low high low_view)
    file(WRITE ${root}/src/${folder}/${folder}.hpp "#pragma once\n")
  endforeach()
  set(file ${root}/src/${layer}/code.cpp)
  file(WRITE ${file} "${text}")
  file(WRITE ${root}/config.cmake
"set(LAYER \"${layer}\")
set(LAYER_USES \"${uses}\")
set(LAYER_MAP \"${map}\")
set(LAYER_ROOT \"${root}\")
set(LAYER_FILES \"${file};${root}/src/${layer}/${layer}.hpp\")
")
  execute_process(COMMAND ${CMAKE_COMMAND} -DCONFIG=${root}/config.cmake -DSTAMP=${root}/stamp -P ${CHECKER}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  # The report is wrapped by CMake's message(): compare it with its blanks folded.
  string(REGEX REPLACE "[ \t\n]+" " " flat "${out}")
  set(bad "")
  if(expected STREQUAL "pass")
    if(NOT rc EQUAL 0 OR NOT EXISTS ${root}/stamp)
      set(bad "expected to pass, failed with:\n${out}")
    endif()
  else()
    if(rc EQUAL 0 OR EXISTS ${root}/stamp)
      set(bad "expected to fail, passed")
    endif()
    foreach(want IN LISTS ARGN)
      string(FIND "${flat}" "${want}" at)
      if(at EQUAL -1)
        string(APPEND bad "the report lacks \"${want}\":\n${out}\n")
      endif()
    endforeach()
  endif()
  if(NOT bad STREQUAL "")
    message(SEND_ERROR "case ${name}: ${bad}")
  endif()
endfunction()

check(upward low "base"
      "#include \"low/low.hpp\"\n\n#include <vector>\n#include \"high/high.hpp\"\n"
      fail "src/low/code.cpp:4: includes \"high/high.hpp\" of calv_high" "It may include calv_low, calv_base")
check(downward high "low;base"
      "#include \"high/high.hpp\"\n#include \"low/low.hpp\"\n#include \"base/base.hpp\"\n" pass)
# Only direct declarations count: high may not reach base through low.
check(undeclared high "low"
      "#include \"low/low.hpp\"\n  #  include \"base/base.hpp\"\n" fail "src/high/code.cpp:2: includes \"base/base.hpp\" of calv_base")
# A folder named like the start of another is a library of its own.
check(prefix low "base" "#include \"low/low.hpp\"\n#include \"low_view/low_view.hpp\"\n"
      fail "src/low/code.cpp:2: includes \"low_view/low_view.hpp\" of calv_low_view")
# Comments, system headers and headers of no library are not includes of a layer.
check(not_layers low "base"
      "// #include \"high/high.hpp\"\n#include <high/high.hpp>\n#include \"imgui.h\"\n#include \"gtest/gtest.h\"\n" pass)
# Every wrong include of every file is listed, each with its own line.
check(several low "base"
      "#include \"high/high.hpp\"\n#include \"low/low.hpp\"\n#include \"high/high.hpp\"\n" fail
      "src/low/code.cpp:1: includes" "src/low/code.cpp:3: includes")
