# The control's download pump feeding a data feed, on a simulated server whose sizes and
# timing come from the input; the seeds are step scripts written by the seed program.
if(KVX_BUILD_FUZZ)
  add_executable(host_download_seeds ${CMAKE_CURRENT_SOURCE_DIR}/host_download_seeds.cpp)
endif()
add_fuzz_target(host_download_fuzzer
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/host_download_fuzzer.cpp
  LIBS player_host platform_net_testing
  SEED_COMMAND host_download_seeds)
