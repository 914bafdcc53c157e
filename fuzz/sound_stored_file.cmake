# Stored sound files ("7499") through the sound layer and the media control down to the
# decoder; the seeds are WAVE files of every playable tag and of others, and MIDI files.
if(KVX_BUILD_FUZZ)
  add_executable(sound_stored_file_seeds ${CMAKE_CURRENT_SOURCE_DIR}/sound_stored_file_seeds.cpp)
  target_link_libraries(sound_stored_file_seeds PRIVATE platform_media)
endif()
add_fuzz_target(sound_stored_file_fuzzer
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/sound_stored_file_fuzzer.cpp
  LIBS player_sound platform_media testing_common
  SEED_COMMAND sound_stored_file_seeds)
