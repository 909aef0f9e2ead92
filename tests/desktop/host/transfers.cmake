# Tests of the transfer workers, renditions, previews and storage usage (library pellumo_transfers).
# Included at the end of this folder's CMakeLists.txt; they run as their own executable.
set(pellumo_transfers_tests
  ${CMAKE_CURRENT_SOURCE_DIR}/derived_files_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/doc_preview_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/file_names_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/media_downloader_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/media_uploader_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/storage_usage_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/worker_thread_test.cpp)

# The host tests glob *_test.cpp: keep these out of their executable.
if(TARGET pellumo_host_tests)
  get_target_property(pellumo_host_test_sources pellumo_host_tests SOURCES)
  list(REMOVE_ITEM pellumo_host_test_sources ${pellumo_transfers_tests})
  set_property(TARGET pellumo_host_tests PROPERTY SOURCES ${pellumo_host_test_sources})
endif()

pellumo_add_qt_gtest(pellumo_transfers_tests
  SOURCES ${pellumo_transfers_tests}
    ${CMAKE_CURRENT_SOURCE_DIR}/fake_file_service.cpp ${CMAKE_CURRENT_SOURCE_DIR}/fake_file_service.h
    ${CMAKE_CURRENT_SOURCE_DIR}/host_test_support.h
  LIBS pellumo_transfers pellumo_test_peer)
