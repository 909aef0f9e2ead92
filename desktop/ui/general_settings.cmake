# The general settings are read and written through the REST client of the host layer.
target_link_libraries(pellumo_ui PUBLIC pellumo_host)
