# Long captions drawn as a 400 px button draws them and as a metafile records them: prefixed
# letters, mixed directions, zero-width and direction marks.
add_kvx_bench(gdi_text_bench
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/gdi_text_bench.cpp
  LIBS platform_gdi)
