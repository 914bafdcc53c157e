# The engine server's navigation packet: hostile bytes parse or are refused, and what
# parses is rebuilt to the bytes it came from.
if(KVX_BUILD_FUZZ)
  add_executable(host_navigation_packet_seeds
    ${CMAKE_CURRENT_SOURCE_DIR}/host_navigation_packet_seeds.cpp)
  target_link_libraries(host_navigation_packet_seeds PRIVATE player_host)
endif()
add_fuzz_target(host_navigation_packet_fuzzer
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/host_navigation_packet_fuzzer.cpp
  LIBS player_host
  SEED_COMMAND host_navigation_packet_seeds)
