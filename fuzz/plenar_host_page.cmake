# plenar-host's readers of outside text: the page reader (libxml2's HTML parser) and the
# script parser, one input each, picked by the first byte.
add_fuzz_target(plenar_host_page_fuzzer
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/plenar_host_page_fuzzer.cpp
  LIBS platform_plenar_host
  SEED_COMMAND ${CMAKE_COMMAND} -P ${CMAKE_CURRENT_SOURCE_DIR}/seeds/plenar_host_page.cmake)
