# Object-file load speed: a 50 MB file of many small objects through a data feed filled
# by a producer thread in 512-byte and in 64 KB blocks; an engine's load of 10 000 clones.
add_kvx_bench(format_load_bench
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/format_load_bench.cpp
  LIBS player_engine player_render player_scene player_format testing_common testing_scene)
