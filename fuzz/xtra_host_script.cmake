# xtra-host's script reader: words, quotes, ${NAME} expansion, numbers and the names each line
# must have made before.
add_fuzz_target(xtra_host_script_fuzzer
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/xtra_host_script_fuzzer.cpp
  LIBS platform_xtra_host
  SEED_COMMAND ${CMAKE_COMMAND} -P ${CMAKE_CURRENT_SOURCE_DIR}/seeds/xtra_host_script.cmake)
