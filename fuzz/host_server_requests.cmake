# Commands into the engine server's request loop over a recording player: hostile bytes
# are served or end serving, and the reply never grows without a request asking for it.
add_fuzz_target(host_server_requests_fuzzer
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/host_server_requests_fuzzer.cpp
  LIBS player_host
  SEED_COMMAND host_seeds requests)
