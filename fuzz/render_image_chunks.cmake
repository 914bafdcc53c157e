# Image chunks of every format the render layer reads, whole and progressively in pieces
# whose size comes from the leading bytes; seeded with kvx-image's chunks of every kind.
add_fuzz_target(render_image_chunks_fuzzer
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/render_image_chunks_fuzzer.cpp
  LIBS testing_image_chunks
  SEED_COMMAND $<TARGET_FILE:kvx-image> seeds)
