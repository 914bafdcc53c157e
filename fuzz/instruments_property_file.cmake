# Property files read into the instrument specimen, seeded with the files propfile
# writes for it.
add_fuzz_target(instruments_property_file_fuzzer
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/instruments_property_file_fuzzer.cpp
  LIBS desktop_instruments_testing
  SEED_COMMAND ${CMAKE_COMMAND} -DPROPFILE=$<TARGET_FILE:propfile>
               -P ${CMAKE_CURRENT_SOURCE_DIR}/seeds/instruments_property_file.cmake)
