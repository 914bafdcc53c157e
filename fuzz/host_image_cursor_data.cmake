# Image cursor data the control's window takes from the engine server: hostile bytes read
# or are refused, a set that reads is written back to bytes that read the same, and the
# control makes its cursor from it. Its seeds come from host_seeds
# (host_control_stream.cmake, read before this fragment).
add_fuzz_target(host_image_cursor_data_fuzzer
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/host_image_cursor_data_fuzzer.cpp
  LIBS player_host
  SEED_COMMAND host_seeds cursor)
