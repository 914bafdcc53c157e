# The control library's blob readers, compressed streams, bitmap files and waves; seeded
# with the library's own writers and bitmap files from ImageMagick.
if(KVX_BUILD_FUZZ)
  add_executable(forms_streams_seeds ${CMAKE_CURRENT_SOURCE_DIR}/forms_streams_seeds.cpp)
  target_link_libraries(forms_streams_seeds PRIVATE desktop_controls)
endif()
add_fuzz_target(forms_streams_fuzzer
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/forms_streams_fuzzer.cpp
  LIBS desktop_controls
  SEED_COMMAND forms_streams_seeds)
