# The updater's tests: their own program, linked against pellumo_updater.
set(updater_tests
  ${CMAKE_CURRENT_SOURCE_DIR}/app_updater_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/installer_files_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/update_dialog_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/update_info_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/updater_test_support.h)

# This folder's test program picks up every *_test.cpp; these files are not its own.
if(TARGET pellumo_remote_tests)
  get_target_property(remote_test_sources pellumo_remote_tests SOURCES)
  list(REMOVE_ITEM remote_test_sources ${updater_tests})
  set_property(TARGET pellumo_remote_tests PROPERTY SOURCES ${remote_test_sources})
endif()

if(TARGET pellumo_updater)
  pellumo_add_qt_gtest(pellumo_updater_tests SOURCES ${updater_tests}
    LIBS pellumo_updater pellumo_test_peer Qt6::Test)
endif()
