# The lending side's reader: any bytes from the borrower, through a real lender on a
# socket pair, reach the lent window of the memory backend clipped or close the connection.
if(KVX_BUILD_FUZZ)
  add_executable(window_lend_seeds ${CMAKE_CURRENT_SOURCE_DIR}/window_lend_seeds.cpp)
  target_link_libraries(window_lend_seeds PRIVATE platform_window)
endif()
add_fuzz_target(window_lend_fuzzer
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/window_lend_fuzzer.cpp
  LIBS platform_window
  SEED_COMMAND window_lend_seeds lender)
