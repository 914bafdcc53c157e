# The block container's sample-record decoder; seeds are records of every coding from the
# test-side encoder.
if(KVX_BUILD_FUZZ)
  add_executable(codecs_block_seeds ${CMAKE_CURRENT_SOURCE_DIR}/codecs_block_seeds.cpp)
  target_link_libraries(codecs_block_seeds PRIVATE testing_block_encoder)
endif()
add_fuzz_target(codecs_block_fuzzer
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/codecs_block_fuzzer.cpp
  LIBS player_codecs_block
  SEED_COMMAND codecs_block_seeds)
