# The download layer's URL texts: references resolved against any base, file URLs read back
# into paths, paths written as file URLs.
add_fuzz_target(net_url_fuzzer
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/net_url_fuzzer.cpp
  LIBS platform_net
  SEED_COMMAND ${CMAKE_COMMAND} -P ${CMAKE_CURRENT_SOURCE_DIR}/seeds/net_url.cmake)
