# The sample page: the played scene in an OBJECT of plenar-host's page, beside the packed
# samples so that its relative SRC finds scene.kvx. still.html shows the same scene with
# nothing that moves, for comparing the pixels of two runs.
foreach(page sample still)
  configure_file(${CMAKE_CURRENT_SOURCE_DIR}/page/${page}.html
                 ${CMAKE_BINARY_DIR}/samples/${page}.html COPYONLY)
endforeach()
