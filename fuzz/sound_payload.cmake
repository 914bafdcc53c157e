# The sound payload descriptors: a leading byte picks the payload tag, the rest is the
# chunk's body. Seeds are payloads of every codec from the test-side writers.
if(KVX_BUILD_FUZZ)
  add_executable(sound_payload_seeds ${CMAKE_CURRENT_SOURCE_DIR}/sound_payload_seeds.cpp)
  target_link_libraries(sound_payload_seeds PRIVATE testing_common testing_block_encoder player_sound)
endif()
add_fuzz_target(sound_payload_fuzzer
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/sound_payload_fuzzer.cpp
  LIBS player_sound testing_common
  SEED_COMMAND sound_payload_seeds)
add_fuzz_target(sound_list_fuzzer
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/sound_list_fuzzer.cpp
  LIBS player_sound testing_common
  SEED_COMMAND sound_payload_seeds --lists)
