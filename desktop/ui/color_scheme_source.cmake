# The colour-scheme source reads the platform theme's palette (private Qt GUI API on Qt 6.4).
target_link_libraries(pellumo_ui PRIVATE Qt6::GuiPrivate)
