# Whole engine frames: 10 000 lit, textured mesh nodes drawn into a 640 x 480 memory
# window through the software pair and the accelerated pair (llvmpipe on one thread when
# the runtime is there), and the same updates without drawing; the cubes also beside an
# idle particle node.
add_kvx_bench(engine_frame_bench
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/engine_frame_bench.cpp
  LIBS player_engine player_render player_scene player_format platform_window testing_common testing_scene testing_extras_pack)
