# Shared build rules: warnings, sanitizers, one static library per source folder,
# test executables registered with CTest labels.

# Our own code only: third-party headers (ImGui, SDL, GoogleTest...) come through imported
# targets or /usr/include, both searched as system headers, so their warnings do not count.
add_compile_options(-Wall -Wextra)
if(CALV_WERROR)
  set(CMAKE_COMPILE_WARNING_AS_ERROR ON)
endif()
if(CALV_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(CALV_FUZZ)
  # Every library carries coverage instrumentation; the fuzz targets add the libFuzzer driver.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n)
find_package(fmt REQUIRED)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)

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

# calv_library(<name> [DEPS targets...])
# Builds the .cpp files of the calling folder into the static library calv_<name>.
function(calv_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(calv_${name} STATIC ${srcs})
  target_include_directories(calv_${name} PUBLIC ${CALV_SRC_ROOT})
  target_link_libraries(calv_${name} PUBLIC ${ARG_DEPS})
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
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${CALV_SRC_ROOT} ${CALV_TEST_ROOT})
  target_compile_definitions(${name} PRIVATE
    CALV_FIXTURES="${CALV_FIXTURES}"
    CALV_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}"
    CALV_BUILD_DIR="${PROJECT_BINARY_DIR}")
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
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
