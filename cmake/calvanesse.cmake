# Shared build rules: warnings, sanitizers, one static library per source folder,
# test executables registered with CTest labels.

# Our own code only: third-party headers (ImGui, SDL, GoogleTest...) come through imported
# targets or /usr/include, both searched as system headers, so their warnings do not count.
add_compile_options(-Wall -Wextra)
if(CALV_WERROR)
  set(CMAKE_COMPILE_WARNING_AS_ERROR ON)
endif()
if(CALV_SANITIZE)
  # Line tables only: the sanitizers' reports name files and lines, and the build (which runs
  # in CI after the test build) compiles and links much faster than with full debug data.
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined -g1)
  add_link_options(-fsanitize=address,undefined)
endif()
if(CALV_FUZZ)
  # Every library carries coverage instrumentation; the fuzz targets add the libFuzzer driver.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# Build speed. The whole tree builds twice in CI (tests, then sanitizers) on machines that may
# have two cores, so: the heavy common headers (standard library, fmt, ImGui, GoogleTest) are
# precompiled once per kind of target and shared; each target compiles its sources in batches
# (unity build), which parses those headers and emits their inline code once per batch; test
# programs carry line tables only (-g1), enough for backtraces, and link with lld when found;
# ccache is used when installed. CALV_PCH=OFF and CALV_UNITY=OFF build file by file, e.g. to
# check that every file includes what it uses.
option(CALV_PCH "Precompile the heavy common headers" ON)
option(CALV_UNITY "Compile each target's sources in batches (unity build)" ON)
set(CALV_UNITY_BATCH 8 CACHE STRING "Source files per unity batch")
option(CALV_CCACHE "Compile through ccache when it is installed" ON)
# Test labels whose programs are built by default; the others are left out of `all` (the
# sanitizer build only runs the unit tests, so it builds only their programs).
set(CALV_TEST_LABELS "unit;gui;peer" CACHE STRING "Labels of the test programs built by default")

if(CALV_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  find_program(CALV_CCACHE_PROGRAM ccache)
  if(CALV_CCACHE_PROGRAM)
    # ccache caches compilations that use a precompiled header only with these sloppiness
    # settings; the variables keep a user's own ccache configuration untouched. Depend mode
    # hashes the compiler's own dependency list instead of running the preprocessor: a miss
    # (every compilation of a clean CI machine) costs a fifth less.
    set(launcher ${CMAKE_COMMAND} -E env
        CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
        CCACHE_DEPEND=1
        ${CALV_CCACHE_PROGRAM})
    set(CMAKE_C_COMPILER_LAUNCHER ${launcher})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${launcher})
  endif()
endif()

# lld links the large test programs several times faster than the default linker.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld CALV_HAVE_LLD)

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n)
find_package(fmt REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
find_package(CURL REQUIRED)

set(CALV_SRC_ROOT ${PROJECT_SOURCE_DIR}/src)
set(CALV_TEST_ROOT ${PROJECT_SOURCE_DIR}/tests)
# Outside test data, copied into the repository with its licence and source.
set(CALV_FIXTURES ${PROJECT_SOURCE_DIR}/tests/fixtures)

# calv_optional_part(<option> <package> <result>)
# Tests and benchmarks need packages the program does not. <option> ON requires <package>,
# OFF leaves the part out, AUTO builds it when <package> is installed. Sets <result> ON or OFF.
function(calv_optional_part option package result)
  string(TOUPPER "${${option}}" mode)
  set(${result} OFF PARENT_SCOPE)
  if(mode STREQUAL "AUTO")
    find_package(${package} QUIET)
    if(${package}_FOUND)
      set(${result} ON PARENT_SCOPE)
    else()
      message(STATUS "${package} is not installed: ${option}=AUTO leaves that part out "
                     "(scripts/install-deps build test installs it)")
    endif()
  elseif(${option})
    find_package(${package} REQUIRED)
    set(${result} ON PARENT_SCOPE)
  endif()
endfunction()

calv_optional_part(CALV_TESTS GTest CALV_BUILD_TESTS)
if(CALV_FUZZ)
  set(CALV_BUILD_BENCH OFF)
else()
  calv_optional_part(CALV_BENCH benchmark CALV_BUILD_BENCH)
endif()

# The precompiled headers: what most files include and takes long to parse.
set(CALV_PCH_HEADERS
  <algorithm> <array> <atomic> <chrono> <cstddef> <cstdint> <cstdio> <cstdlib> <cstring>
  <filesystem> <fstream> <functional> <map> <memory> <mutex> <optional> <set> <span>
  <sstream> <string> <string_view> <thread> <utility> <variant> <vector>
  <fmt/format.h>)
pkg_check_modules(CALV_PCH_IMGUI REQUIRED imgui)

# calv_pch_donor(lib|gui|test|bench)
# The target that compiles the precompiled header shared by every target of that kind. A
# header precompiled with some flags and macros is only valid with the same ones: libraries
# (with ImGui for those that draw, without for the layers below),
# test programs (GoogleTest's macros, line tables only) and benchmarks each get their own.
# -Winvalid-pch turns a header that does not fit its user into an error instead of a silent
# slow build.
function(calv_pch_donor kind)
  set(donor calv_pch_${kind})
  if(TARGET ${donor})
    return()
  endif()
  file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/${donor}.cpp CONTENT "")
  add_library(${donor} OBJECT ${PROJECT_BINARY_DIR}/${donor}.cpp)
  target_include_directories(${donor} SYSTEM PRIVATE ${CALV_PCH_IMGUI_INCLUDE_DIRS})
  target_link_libraries(${donor} PRIVATE fmt::fmt Threads::Threads)
  set(headers ${CALV_PCH_HEADERS})
  # ImGui only for the libraries above the interface layer and for tests and benchmarks: the
  # layers below must not see it, not even through a precompiled header.
  if(NOT kind STREQUAL "lib")
    list(APPEND headers <imgui.h> <imgui_internal.h>)
  endif()
  if(kind STREQUAL "test")
    target_link_libraries(${donor} PRIVATE GTest::gtest)
    list(APPEND headers <gtest/gtest.h>)
  endif()
  target_precompile_headers(${donor} PRIVATE ${headers})
  calv_speed_up_flags(${donor} ${kind})
endfunction()

# The flags calv_speed_up gives a target of that kind, shared with its header donor.
# _REENTRANT (which SDL's flags bring and glibc ignores) is set everywhere so that one header
# fits targets with and without SDL. GCC 12 reports its -Warray-bounds and -Wstringop-*
# false positives on std::string's operator+ (an inlined memcpy) from a precompiled <string>,
# where the same code included normally counts as a system header's: those warnings are off
# with the precompiled header (the sanitizer build checks bounds at run time). A test file is
# a main file, but in a unity batch GCC sees it as included and warns about its TEST_F
# classes deriving from a fixture in an anonymous namespace.
function(calv_speed_up_flags target kind)
  if(CALV_PCH)
    target_compile_options(${target} PRIVATE -Winvalid-pch)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target} PRIVATE
        -Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread -Wno-restrict)
    endif()
  endif()
  if(CALV_UNITY AND NOT kind MATCHES "^(lib|gui)$" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
  target_compile_definitions(${target} PRIVATE _REENTRANT)
  if(NOT kind MATCHES "^(lib|gui)$")
    target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo,Debug>:-g1>)
  endif()
  # The tests' own code needs no optimisation (what they test is built with it): -O0
  # compiles it in half the time of -O2 (a quarter less than -O1), which is most of what a
  # small CI machine spends building.
  if(kind STREQUAL "test")
    target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo>:-O0>)
  endif()
endfunction()

# Files compiled on their own rather than in a unity batch, relative to the top folder: GCC 12's
# maybe-uninitialized false positive on std::optional/std::expected moves shows up in the first
# two once more code is inlined together; the tests' file-local names (constants, byte helpers,
# case tables) clash with a neighbour's. Helpers two files need belong in a shared header.
set(CALV_UNITY_SKIP
  src/app/app_dispatch.cpp
  src/launch/probe.cpp
  tests/model/data_json_roundtrip_test.cpp
  tests/model/import_merge_test.cpp
  tests/model/serde_oracle_test.cpp
  tests/model/tree_ops_test.cpp
  tests/session/telnet/scripted_server_test.cpp
  tests/session/term_view/term_view_test.cpp
  tests/session/term_view/term_window_test.cpp
  tests/session/vnc/handshake_test.cpp
  tests/session/vnc/worker_test.cpp
  tests/store/hostile_files_test.cpp
  tests/widgets/dialog_frame_test.cpp)

function(calv_source_exceptions target)
  get_target_property(srcs ${target} SOURCES)
  foreach(src IN LISTS srcs)
    get_filename_component(path ${src} ABSOLUTE)
    file(RELATIVE_PATH path ${PROJECT_SOURCE_DIR} ${path})
    if(path IN_LIST CALV_UNITY_SKIP)
      set_source_files_properties(${src} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()

# calv_speed_up(<target> lib|gui|test|bench)
# Unity batches and the shared precompiled header for one target; test programs and
# benchmarks also get line tables only and lld.
function(calv_speed_up target kind)
  if(CALV_UNITY)
    set_target_properties(${target} PROPERTIES
      UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${CALV_UNITY_BATCH})
  endif()
  # At the end of the folder, once the folder's CMakeLists.txt added all the sources.
  # (EVAL expands the target's name now; a deferred call expands its arguments late.)
  cmake_language(EVAL CODE "cmake_language(DEFER CALL calv_source_exceptions [[${target}]])")
  calv_speed_up_flags(${target} ${kind})
  if(NOT kind MATCHES "^(lib|gui)$" AND CALV_HAVE_LLD)
    target_link_options(${target} PRIVATE -fuse-ld=lld)
  endif()
  if(CALV_PCH)
    calv_pch_donor(${kind})
    target_precompile_headers(${target} REUSE_FROM calv_pch_${kind})
  endif()
endfunction()

# calv_library(<name> [RECURSE] [DEPS targets...])
# Builds the .cpp files of the calling folder (with RECURSE, of its sub-folders too) into the
# static library calv_<name>. The calv_* libraries among DEPS are also the only layers its
# files may include headers of: calv_check_layers makes the build check that.
function(calv_library name)
  cmake_parse_arguments(ARG "RECURSE" "" "DEPS" ${ARGN})
  set(dir ${CMAKE_CURRENT_SOURCE_DIR})
  if(ARG_RECURSE)
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
    file(GLOB_RECURSE hdrs CONFIGURE_DEPENDS ${dir}/*.hpp)
  else()
    file(GLOB srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
    file(GLOB hdrs CONFIGURE_DEPENDS ${dir}/*.hpp)
  endif()
  add_library(calv_${name} STATIC ${srcs})
  target_include_directories(calv_${name} PUBLIC ${CALV_SRC_ROOT})
  target_link_libraries(calv_${name} PUBLIC ${ARG_DEPS})
  # A library that draws (it uses the shell, the theme or the widgets) shares the precompiled
  # header with ImGui in it; the others one without.
  set(kind lib)
  foreach(gui_dep IN ITEMS calv_shell calv_theme calv_ui PkgConfig::IMGUI)
    if(gui_dep IN_LIST ARG_DEPS)
      set(kind gui)
    endif()
  endforeach()
  calv_speed_up(calv_${name} ${kind})

  file(RELATIVE_PATH folder ${CALV_SRC_ROOT} ${dir})
  set(uses)
  foreach(dep IN LISTS ARG_DEPS)
    if(dep MATCHES "^calv_(.+)$")
      list(APPEND uses ${CMAKE_MATCH_1})
    endif()
  endforeach()
  set_property(GLOBAL APPEND PROPERTY CALV_LAYERS ${name})
  set_property(GLOBAL PROPERTY CALV_LAYER_FOLDER_${name} ${folder})
  set_property(GLOBAL PROPERTY CALV_LAYER_USES_${name} ${uses})
  set_property(GLOBAL PROPERTY CALV_LAYER_FILES_${name} ${srcs} ${hdrs})
endfunction()

# calv_check_layers()
# Called once every library is declared. Before each library compiles, cmake/check_layers.cmake
# reads the #include "folder/..." lines of its files and fails the build, naming file:line,
# when one names a header of a library outside the library itself and its declared DEPS.
function(calv_check_layers)
  get_property(layers GLOBAL PROPERTY CALV_LAYERS)
  set(map)
  foreach(layer IN LISTS layers)
    get_property(folder GLOBAL PROPERTY CALV_LAYER_FOLDER_${layer})
    list(APPEND map "${folder}=${layer}")
  endforeach()
  foreach(layer IN LISTS layers)
    get_property(uses GLOBAL PROPERTY CALV_LAYER_USES_${layer})
    get_property(files GLOBAL PROPERTY CALV_LAYER_FILES_${layer})
    foreach(used IN LISTS uses)
      if(NOT used IN_LIST layers)
        message(FATAL_ERROR "calv_${layer} declares calv_${used}, which no calv_library() builds")
      endif()
    endforeach()
    set(config ${PROJECT_BINARY_DIR}/layers/${layer}.cmake)
    set(stamp ${PROJECT_BINARY_DIR}/layers/${layer}.stamp)
    # Written only when it changes, so that a new configure does not rerun every check.
    file(CONFIGURE OUTPUT ${config} CONTENT
"set(LAYER \"${layer}\")
set(LAYER_USES \"${uses}\")
set(LAYER_MAP \"${map}\")
set(LAYER_ROOT \"${PROJECT_SOURCE_DIR}\")
set(LAYER_FILES \"${files}\")
")
    add_custom_command(OUTPUT ${stamp}
      COMMAND ${CMAKE_COMMAND} -DCONFIG=${config} -DSTAMP=${stamp} -P ${PROJECT_SOURCE_DIR}/cmake/check_layers.cmake
      DEPENDS ${files} ${config} ${PROJECT_SOURCE_DIR}/cmake/check_layers.cmake
      COMMENT "Checking the includes of calv_${layer} against the layers it declares"
      VERBATIM)
    add_custom_target(calv_${layer}_layers DEPENDS ${stamp})
    add_dependencies(calv_${layer} calv_${layer}_layers)
  endforeach()
endfunction()

# calv_test(<name> LABEL unit|gui|peer SOURCES files... [DEPS targets...] [TIMEOUT s])
# One GoogleTest executable; every test case becomes a CTest test carrying the label.
include(GoogleTest)
function(calv_test name)
  cmake_parse_arguments(ARG "" "LABEL;TIMEOUT" "SOURCES;DEPS" ${ARGN})
  if(NOT ARG_LABEL)
    set(ARG_LABEL unit)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  # A real-window test drives the program step by step and waits for each picture: on a
  # machine four or five times slower than ours (two loaded cores) a two-minute test takes
  # ten. Its own waits catch a hang long before this limit does.
  if(ARG_LABEL STREQUAL "gui" AND ARG_TIMEOUT LESS 900)
    set(ARG_TIMEOUT 900)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${CALV_SRC_ROOT} ${CALV_TEST_ROOT})
  target_compile_definitions(${name} PRIVATE
    CALV_FIXTURES="${CALV_FIXTURES}"
    CALV_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}"
    CALV_BUILD_DIR="${PROJECT_BINARY_DIR}")
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  calv_speed_up(${name} test)
  if(NOT ARG_LABEL IN_LIST CALV_TEST_LABELS)
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
  gtest_discover_tests(${name}
    PROPERTIES LABELS ${ARG_LABEL} TIMEOUT ${ARG_TIMEOUT}
    DISCOVERY_TIMEOUT 60)
endfunction()

# Adds every sub-folder of the calling folder that has a CMakeLists.txt.
function(calv_add_subfolders)
  file(GLOB_RECURSE lists RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  list(SORT lists)
  foreach(l IN LISTS lists)
    get_filename_component(d ${l} DIRECTORY)
    add_subdirectory(${d})
  endforeach()
endfunction()

# calv_fuzz(<name> DEPS targets...)
# The calling folder holds fuzz.cpp (LLVMFuzzerTestOneInput) and corpus/.
# With CALV_FUZZ the target is a libFuzzer binary; otherwise it is linked with a replay
# driver and CTest replays the seed corpus (label unit, so the sanitizer build runs it too).
function(calv_fuzz name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  set(target fuzz_${name})
  if(CALV_FUZZ)
    add_executable(${target} ${CMAKE_CURRENT_SOURCE_DIR}/fuzz.cpp)
    target_link_options(${target} PRIVATE -fsanitize=fuzzer)
  else()
    add_executable(${target} ${CMAKE_CURRENT_SOURCE_DIR}/fuzz.cpp ${PROJECT_SOURCE_DIR}/fuzz/replay_main.cpp)
    if(CALV_BUILD_TESTS)
      add_test(NAME fuzz_replay.${name}
               COMMAND ${target} ${CMAKE_CURRENT_SOURCE_DIR}/corpus)
      set_tests_properties(fuzz_replay.${name} PROPERTIES LABELS unit TIMEOUT 300)
    endif()
  endif()
  target_include_directories(${target} PRIVATE ${CALV_SRC_ROOT})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS})
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/fuzz)
endfunction()

# calv_bench(<name> SOURCES files... DEPS targets...)
function(calv_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(bench_${name} ${ARG_SOURCES})
  target_include_directories(bench_${name} PRIVATE ${CALV_SRC_ROOT} ${PROJECT_SOURCE_DIR}/bench ${CALV_TEST_ROOT})
  target_link_libraries(bench_${name} PRIVATE ${ARG_DEPS} benchmark::benchmark)
  calv_speed_up(bench_${name} bench)
  set_target_properties(bench_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bench)
endfunction()

# calv_test_folder(<name> [LABEL l] DEPS targets...)
# Every *_test.cpp of the calling folder goes into one test executable test_<name>.
function(calv_test_folder name)
  cmake_parse_arguments(ARG "" "LABEL;TIMEOUT" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  set(extra)
  if(ARG_LABEL)
    list(APPEND extra LABEL ${ARG_LABEL})
  endif()
  if(ARG_TIMEOUT)
    list(APPEND extra TIMEOUT ${ARG_TIMEOUT})
  endif()
  calv_test(test_${name} SOURCES ${srcs} DEPS ${ARG_DEPS} ${extra})
endfunction()
