# The sample page: the played scene in an OBJECT of plenar-host's page, beside the packed
# samples so that its relative SRC finds scene.kvx.
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/page/sample.html ${CMAKE_BINARY_DIR}/samples/sample.html
               COPYONLY)
