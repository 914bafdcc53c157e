# The control's page parameters: any names and texts load into the control (what does not
# convert is skipped), and the control then saves a stream that loads back the same.
add_fuzz_target(host_control_bag_fuzzer
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/host_control_bag_fuzzer.cpp
  LIBS player_host
  SEED_COMMAND ${CMAKE_COMMAND} -P ${CMAKE_CURRENT_SOURCE_DIR}/seeds/host_control_bag.cmake)
