# The control's persisted stream: hostile bytes load or fail without effect, and what
# loads saves to a stream that loads back to the same.
# host_seeds writes the seeds of the control's targets; the first fragment read makes it.
if(KVX_BUILD_FUZZ AND NOT TARGET host_seeds)
  add_executable(host_seeds ${CMAKE_CURRENT_SOURCE_DIR}/host_seeds.cpp)
  target_link_libraries(host_seeds PRIVATE player_host)
endif()
add_fuzz_target(host_control_stream_fuzzer
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/host_control_stream_fuzzer.cpp
  LIBS player_host
  SEED_COMMAND host_seeds stream)
