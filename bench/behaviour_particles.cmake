# One particle system at its default parameters, updated and drawn on the plain software
# device at 640 x 480.
add_kvx_bench(behaviour_particles_bench
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/behaviour_particles_bench.cpp
  LIBS player_behaviour player_render)
