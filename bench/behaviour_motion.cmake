# Transform controllers: Update and ApplyToObject of 10 000 controllers on 10 000 objects.
add_kvx_bench(behaviour_motion_bench
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/behaviour_motion_bench.cpp
  LIBS player_behaviour)
