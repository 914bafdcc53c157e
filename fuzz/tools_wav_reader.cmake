# The RIFF WAVE reader of the sound tools; seeded with canonical files and one with
# extra chunks.
if(KVX_BUILD_FUZZ)
  add_executable(tools_wav_reader_seeds ${CMAKE_CURRENT_SOURCE_DIR}/tools_wav_reader_seeds.cpp)
  target_link_libraries(tools_wav_reader_seeds PRIVATE testing_wav_io)
endif()
add_fuzz_target(tools_wav_reader_fuzzer
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tools_wav_reader_fuzzer.cpp
  LIBS testing_wav_io
  SEED_COMMAND tools_wav_reader_seeds)
