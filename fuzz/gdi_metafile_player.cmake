# Enhanced metafiles played back with their frame mapped onto a destination; seeds are
# files our metafile contexts recorded.
if(KVX_BUILD_FUZZ)
  add_executable(gdi_metafile_player_seeds ${CMAKE_CURRENT_SOURCE_DIR}/gdi_metafile_player_seeds.cpp)
  target_link_libraries(gdi_metafile_player_seeds PRIVATE platform_gdi)
endif()
add_fuzz_target(gdi_metafile_player_fuzzer
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/gdi_metafile_player_fuzzer.cpp
  LIBS platform_gdi
  SEED_COMMAND gdi_metafile_player_seeds)
