# Forwarded window-message records the control's window takes from the engine server:
# hostile bytes decode or are refused, and what decodes stays inside the record.
add_fuzz_target(host_forwarded_record_fuzzer
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/host_forwarded_record_fuzzer.cpp
  LIBS player_host
  SEED_COMMAND host_seeds forwarded)
