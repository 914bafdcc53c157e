# The URL record: any text parses, composes and resolves against any base.
add_fuzz_target(host_url_record_fuzzer
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/host_url_record_fuzzer.cpp
  LIBS player_host
  SEED_COMMAND ${CMAKE_COMMAND} -P ${CMAKE_CURRENT_SOURCE_DIR}/seeds/host_url_record.cmake)
