include(GoogleTest)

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
target_precompile_headers(pellumo_test_pch PRIVATE ${pellumo_test_pch_headers})

add_library(pellumo_qt_test_pch STATIC ${CMAKE_BINARY_DIR}/test_pch_anchor.cpp)
target_link_libraries(pellumo_qt_test_pch PUBLIC GTest::gtest GTest::gmock
  Qt6::Core Qt6::Gui Qt6::Widgets Qt6::Network)
pellumo_warnings(pellumo_qt_test_pch)
get_target_property(pellumo_qt_pch_headers pellumo_qt_pch PRECOMPILE_HEADERS)
target_precompile_headers(pellumo_qt_test_pch PRIVATE ${pellumo_qt_pch_headers} ${pellumo_test_pch_headers})

# Each GoogleTest case runs as its own process by default (one CTest test per case, selectable with
# ctest -R). A Qt test process spends most of its time starting up, so a run of every test is several
# times faster with -DPELLUMO_TEST_PER_PROGRAM=ON: one CTest test per program, its cases in one process.
option(PELLUMO_TEST_PER_PROGRAM "One CTest test per test program instead of one per case" OFF)

# pellumo_add_gtest(<name> SOURCES ... LIBS ... [QT] [SERIAL] [TIMEOUT <s>])
# One test executable; every GoogleTest case becomes its own CTest test, discovered when
# ctest runs so that building never has to start the test programs. TIMEOUT is per case.
# SERIAL runs it while no other test runs (real-time media that a fully loaded machine starves).
function(pellumo_add_gtest name)
  cmake_parse_arguments(ARG "QT;SERIAL" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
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

# Qt test executables share the Qt test precompiled header.
function(pellumo_add_qt_gtest name)
  pellumo_add_gtest(${name} QT ${ARGN})
  target_precompile_headers(${name} REUSE_FROM pellumo_qt_test_pch)
endfunction()
