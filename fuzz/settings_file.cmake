# The settings file's reader: hostile text of any length must read into a tree that
# writes back and reads again unchanged.
add_fuzz_target(settings_file_fuzzer
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/settings_file_fuzzer.cpp
  LIBS platform_settings
  SEED_COMMAND ${CMAKE_COMMAND} -P ${CMAKE_CURRENT_SOURCE_DIR}/seeds/settings_file.cmake)
