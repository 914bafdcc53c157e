# Whole engine frames: 10 000 mesh nodes drawn into a 640 x 480 memory window through
# the software renderer, and the same updates without drawing.
add_kvx_bench(engine_frame_bench
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/engine_frame_bench.cpp
  LIBS player_engine platform_window tools_common tools_scene)
