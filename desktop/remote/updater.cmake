# Program updates: the check and offer, the installer download, verification and launch, the dialog.
# Included at the end of this folder's CMakeLists.txt; the updater talks to the REST server.
if(TARGET pellumo_host)
  pellumo_qt_library(pellumo_updater
    SOURCES
      app_updater.cpp app_updater.h
      installer_files.cpp installer_files.h
      installer_launcher.cpp installer_launcher.h
      update_dialog.cpp update_dialog.h
      update_info.cpp update_info.h
    LIBS pellumo_remote pellumo_ui)
  # Link only, as pellumo_remote does: the host's compile flags would break the shared precompiled header.
  target_link_libraries(pellumo_updater PUBLIC $<LINK_ONLY:pellumo_host>)
endif()
