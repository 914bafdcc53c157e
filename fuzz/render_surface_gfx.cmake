# Script drawing surfaces driven by a byte script: sizes, pixel arrays, texture copies at
# any position, shapes, clips, fonts and images drawn between two surfaces.
add_fuzz_target(render_surface_gfx_fuzzer
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/render_surface_gfx_fuzzer.cpp
  LIBS player_render)
