# The 32-bit output copy (streaming beside plain) and the background fill of the software
# renderer's frames.
add_kvx_bench(render_output_bench
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/render_output_bench.cpp
  LIBS player_render)
