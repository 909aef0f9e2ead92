include(GoogleTest)

# pellumo_add_gtest(<name> SOURCES ... LIBS ... [QT])
# One test executable; every GoogleTest case becomes its own CTest test, discovered when
# ctest runs so that building never has to start the test programs.
function(pellumo_add_gtest name)
  cmake_parse_arguments(ARG "QT" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  pellumo_warnings(${name})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  set(env "PELLUMO_TEST_TMP=${CMAKE_BINARY_DIR}/test-tmp")
  if(ARG_QT)
    list(APPEND env "QT_QPA_PLATFORM=offscreen" "XDG_RUNTIME_DIR=${CMAKE_BINARY_DIR}/test-runtime")
  endif()
  # gtest_discover_tests flattens its arguments: keep the list of variables as one value.
  string(REPLACE ";" "\\;" env "${env}")
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "${env}" TIMEOUT ${ARG_TIMEOUT})
endfunction()

# Qt test executables share the desktop precompiled header.
function(pellumo_add_qt_gtest name)
  pellumo_add_gtest(${name} QT ${ARGN})
  target_precompile_headers(${name} REUSE_FROM pellumo_qt_pch)
endfunction()
