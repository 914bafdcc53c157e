# World merges at scale: generated worlds of many items with repeated names and ids, loaded
# twice into an engine whose scene shares them.
add_fuzz_target(engine_world_merge_fuzzer
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/engine_world_merge_fuzzer.cpp
  LIBS player_engine testing_scene
  SEED_COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/engine_world_merge_seeds.sh)
