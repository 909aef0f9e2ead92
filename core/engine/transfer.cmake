# Upload and download jobs, their HTTP interface, media view and paths, merged-record decoding.
# Included from core/engine/CMakeLists.txt.
add_library(pellumo_transfer STATIC
  ${CMAKE_CURRENT_LIST_DIR}/download_task.cpp
  ${CMAKE_CURRENT_LIST_DIR}/media_paths.cpp
  ${CMAKE_CURRENT_LIST_DIR}/media_view.cpp
  ${CMAKE_CURRENT_LIST_DIR}/merged_view.cpp
  ${CMAKE_CURRENT_LIST_DIR}/message_predicates.cpp
  ${CMAKE_CURRENT_LIST_DIR}/transfer_url.cpp
  ${CMAKE_CURRENT_LIST_DIR}/upload_result.cpp
  ${CMAKE_CURRENT_LIST_DIR}/upload_task.cpp
)
target_include_directories(pellumo_transfer PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(pellumo_transfer PUBLIC pellumo_util pellumo_proto pellumo_store)
pellumo_warnings(pellumo_transfer)

# The engine's own library must not compile these sources a second time: it links them instead.
if(TARGET pellumo_engine)
  get_target_property(pellumo_engine_srcs pellumo_engine SOURCES)
  get_target_property(pellumo_transfer_srcs pellumo_transfer SOURCES)
  list(REMOVE_ITEM pellumo_engine_srcs ${pellumo_transfer_srcs})
  set_property(TARGET pellumo_engine PROPERTY SOURCES ${pellumo_engine_srcs})
  target_link_libraries(pellumo_engine PUBLIC pellumo_transfer)
endif()
