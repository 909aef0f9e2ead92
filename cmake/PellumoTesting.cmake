include(GoogleTest)

# Tests and their support code compile without optimisation: their time goes into the optimised
# libraries they call, and -O2 made their compile about an eighth dearer. The program, the libraries and
# the benchmarks keep the build type's level. Every test target (tests/ and the shared precompiled
# headers below, which must match it) gets these options.
set(PELLUMO_TEST_COMPILE_OPTIONS -O0 CACHE STRING "Compiler options of the tests and their support code")
function(pellumo_test_compile_options target)
  target_compile_options(${target} PRIVATE ${PELLUMO_TEST_COMPILE_OPTIONS})
endfunction()

# QFINDTESTDATA is not used: without Qt Test's folder definitions a test compiles to the same command
# in every clone, so the compiler cache serves another worktree too.
set_property(TARGET Qt6::Test PROPERTY INTERFACE_COMPILE_DEFINITIONS QT_TESTLIB_LIB)

# Precompiled headers of the test programs: GoogleTest and GoogleMock cost more to parse than most
# test files themselves, so each test program reuses one of two headers built once:
#   pellumo_test_pch     GoogleTest, GoogleMock and the standard library, for the core's tests;
#   pellumo_qt_test_pch  the same plus the shared Qt headers, for the Qt test programs.
# REUSE_FROM needs identical flags, so the Qt one is built like every other Qt target (with -fPIC).
set(pellumo_test_pch_headers
  <gtest/gtest.h> <gmock/gmock.h>
  <string> <string_view> <vector> <map> <memory> <functional> <optional> <cstdint>)
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/test_pch_anchor.cpp CONTENT "// Anchors a precompiled header.\n")
add_library(pellumo_test_pch STATIC ${CMAKE_BINARY_DIR}/test_pch_anchor.cpp)
target_link_libraries(pellumo_test_pch PUBLIC GTest::gtest GTest::gmock)
pellumo_warnings(pellumo_test_pch)
pellumo_test_compile_options(pellumo_test_pch)
target_precompile_headers(pellumo_test_pch PRIVATE ${pellumo_test_pch_headers})

add_library(pellumo_qt_test_pch STATIC ${CMAKE_BINARY_DIR}/test_pch_anchor.cpp)
target_link_libraries(pellumo_qt_test_pch PUBLIC GTest::gtest GTest::gmock
  Qt6::Core Qt6::Gui Qt6::Widgets Qt6::Network)
pellumo_warnings(pellumo_qt_test_pch)
pellumo_test_compile_options(pellumo_qt_test_pch)
get_target_property(pellumo_qt_pch_headers pellumo_qt_pch PRECOMPILE_HEADERS)
target_precompile_headers(pellumo_qt_test_pch PRIVATE ${pellumo_qt_pch_headers} ${pellumo_test_pch_headers})

# The entry point of the Qt test programs: makes the application before the first test, so that every
# case finds it when it runs alone (tests/support/qt_app.h).
add_library(pellumo_qt_test_main STATIC ${PROJECT_SOURCE_DIR}/tests/support/qt_test_main.cpp
            ${PROJECT_SOURCE_DIR}/tests/support/failure_echo.cpp)
target_include_directories(pellumo_qt_test_main PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(pellumo_qt_test_main PUBLIC GTest::gtest Qt6::Core Qt6::Gui Qt6::Widgets Qt6::Network)
pellumo_warnings(pellumo_qt_test_main)
pellumo_test_compile_options(pellumo_qt_test_main)
target_precompile_headers(pellumo_qt_test_main REUSE_FROM pellumo_qt_test_pch)

# Each GoogleTest case runs as its own process by default (one CTest test per case, selectable with
# ctest -R). A Qt test process spends most of its time starting up, so a run of every test is several
# times faster with -DPELLUMO_TEST_PER_PROGRAM=ON: one CTest test per program, its cases in one process.
option(PELLUMO_TEST_PER_PROGRAM "One CTest test per test program instead of one per case" OFF)

# pellumo_add_gtest(<name> SOURCES ... LIBS ... [QT] [SERIAL] [TIMEOUT <s>])
# One test executable; every GoogleTest case becomes its own CTest test, discovered when
# ctest runs so that building never has to start the test programs. TIMEOUT is per case.
# SERIAL runs it while no other test runs (real-time media that a fully loaded machine starves).
# QT_MAIN (set by pellumo_add_qt_gtest) takes the Qt test entry point instead of GoogleTest's.
function(pellumo_add_gtest name)
  cmake_parse_arguments(ARG "QT;QT_MAIN;SERIAL" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  if(ARG_QT_MAIN)
    set(main pellumo_qt_test_main)
  else()
    set(main GTest::gtest_main)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock ${main})
  pellumo_warnings(${name})
  if(NOT ARG_QT)
    target_precompile_headers(${name} REUSE_FROM pellumo_test_pch)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  set(env "PELLUMO_TEST_TMP=${CMAKE_BINARY_DIR}/test-tmp")
  if(ARG_QT)
    list(APPEND env "QT_QPA_PLATFORM=offscreen" "XDG_RUNTIME_DIR=${CMAKE_BINARY_DIR}/test-runtime")
  endif()
  if(PELLUMO_TEST_PER_PROGRAM)
    # The whole program in one process: the Qt start-up is paid once, not once per case.
    add_test(NAME ${name} COMMAND ${name})
    math(EXPR program_timeout "${ARG_TIMEOUT} * 10")
    # A program of one or two long cases (a long TIMEOUT) still stops within the hour when it hangs.
    if(program_timeout GREATER 3600)
      set(program_timeout 3600)
    endif()
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}" TIMEOUT ${program_timeout})
    if(ARG_SERIAL)
      set_tests_properties(${name} PROPERTIES RUN_SERIAL TRUE)
    endif()
    return()
  endif()
  # gtest_discover_tests flattens its arguments: keep the list of variables as one value.
  string(REPLACE ";" "\\;" env "${env}")
  set(serial FALSE)
  if(ARG_SERIAL)
    set(serial TRUE)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "${env}" TIMEOUT ${ARG_TIMEOUT} RUN_SERIAL ${serial})
endfunction()

# Qt test executables share the Qt test precompiled header and the Qt test entry point, which makes
# the application before the first test. OWN_APP keeps GoogleTest's own entry point for a program
# whose tests make an application of their own (on a display they start themselves).
function(pellumo_add_qt_gtest name)
  cmake_parse_arguments(QT_ARG "OWN_APP" "" "" ${ARGN})
  if(QT_ARG_OWN_APP)
    pellumo_add_gtest(${name} QT ${QT_ARG_UNPARSED_ARGUMENTS})
  else()
    pellumo_add_gtest(${name} QT QT_MAIN ${QT_ARG_UNPARSED_ARGUMENTS})
  endif()
  target_precompile_headers(${name} REUSE_FROM pellumo_qt_test_pch)
endfunction()
