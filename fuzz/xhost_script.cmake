# xhost's script reader: words, quotes, ${NAME} expansion, numbers and the names each line
# must have made before.
add_fuzz_target(xhost_script_fuzzer
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/xhost_script_fuzzer.cpp
  LIBS platform_xhost
  SEED_COMMAND ${CMAKE_COMMAND} -P ${CMAKE_CURRENT_SOURCE_DIR}/seeds/xhost_script.cmake)
