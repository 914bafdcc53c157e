# The borrowing side's reader: any lender stream (framebuffers carrying a memfd of a size
# the input chooses) through the remote backend, against its mirror and shared framebuffer.
add_fuzz_target(window_remote_fuzzer
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/window_remote_fuzzer.cpp
  LIBS platform_window
  SEED_COMMAND window_lend_seeds remote)
