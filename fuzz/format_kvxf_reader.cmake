# Whole object files loaded into a content root with its layer services, then a frame's
# scene-wide work over what loaded; seeded with kvxf-seeds' files, whole kvxf-pack scenes
# (multiplexed ones among them) included.
add_fuzz_target(format_kvxf_reader_fuzzer
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/format_kvxf_reader_fuzzer.cpp
  LIBS player_engine player_render
  SEED_COMMAND kvxf-seeds)
