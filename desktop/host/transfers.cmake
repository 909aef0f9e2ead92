# Transfer workers, server-made renditions and previews, storage usage. Included at the end of
# this folder's CMakeLists.txt; builds on pellumo_host (QtHttpClient, ApiClient).
set(pellumo_transfers_sources
  derived_files.cpp derived_files.h
  doc_preview.cpp doc_preview.h
  download_worker.cpp download_worker.h
  file_names.cpp file_names.h
  media_downloader.cpp media_downloader.h
  media_uploader.cpp media_uploader.h
  rendition_cache.cpp rendition_cache.h
  storage_usage.cpp storage_usage.h
  upload_job.h
  upload_worker.cpp upload_worker.h
  worker_thread.cpp worker_thread.h)

# pellumo_host must not compile these a second time if its list is ever globbed.
get_target_property(pellumo_host_sources pellumo_host SOURCES)
set(pellumo_host_own_sources ${pellumo_host_sources})
foreach(src ${pellumo_transfers_sources})
  list(REMOVE_ITEM pellumo_host_own_sources ${src} ${CMAKE_CURRENT_SOURCE_DIR}/${src})
endforeach()
if(NOT pellumo_host_own_sources STREQUAL pellumo_host_sources)
  set_property(TARGET pellumo_host PROPERTY SOURCES ${pellumo_host_own_sources})
endif()

pellumo_qt_library(pellumo_transfers
  SOURCES ${pellumo_transfers_sources}
  LIBS pellumo_host pellumo_core)
