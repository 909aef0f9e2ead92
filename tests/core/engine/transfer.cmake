# Tests of the transfer jobs, media view and paths, and merged-record decoding.
# Included from tests/core/engine/CMakeLists.txt.
foreach(test_name
    download_task_test
    media_paths_test
    media_view_test
    merged_view_test
    message_predicates_test
    transfer_url_test
    upload_result_test
    upload_task_test)
  pellumo_add_gtest(${test_name}
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/${test_name}.cpp
    LIBS pellumo_transfer)
endforeach()
