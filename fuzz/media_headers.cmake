# The WAVE and MIDI header readers of the media control; the seeds are files the tests of
# platform/media build, written by the seed program.
if(KVX_BUILD_FUZZ)
  add_executable(media_headers_seeds ${CMAKE_CURRENT_SOURCE_DIR}/media_headers_seeds.cpp)
  target_link_libraries(media_headers_seeds PRIVATE platform_media)
endif()
add_fuzz_target(media_headers_fuzzer
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/media_headers_fuzzer.cpp
  LIBS platform_media
  SEED_COMMAND media_headers_seeds)
