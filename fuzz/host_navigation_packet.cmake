# The engine server's navigation packet: hostile bytes parse or are refused, and what
# parses is rebuilt to the bytes it came from. Its seeds come from host_seeds
# (host_control_stream.cmake, read before this fragment).
add_fuzz_target(host_navigation_packet_fuzzer
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/host_navigation_packet_fuzzer.cpp
  LIBS player_host
  SEED_COMMAND host_seeds packet)
