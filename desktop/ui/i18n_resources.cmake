# Built-in translation tables: ":/i18n/<code>.json" and the later additions under ":/i18n_pending/".
file(GLOB i18n_tables CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/resources/i18n/*.json ${PROJECT_SOURCE_DIR}/resources/i18n_pending/*.json)
if(i18n_tables)
  qt_add_resources(pellumo_ui "i18n" PREFIX "/" BASE ${PROJECT_SOURCE_DIR}/resources FILES ${i18n_tables})
endif()
