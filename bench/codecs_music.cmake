# The music codec's variants: encode and decode speed as multiples of real time and the
# log-spectral distance to the input, beside libopus at the nearest Opus rate and the same
# bit rate, on 30-second excerpts of the asc-music tracks.
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(OPUS QUIET IMPORTED_TARGET opus)
endif()
set(codecs_music_bench_libs kvx_music_tool)
if(OPUS_FOUND)
  list(APPEND codecs_music_bench_libs PkgConfig::OPUS)
endif()
add_kvx_bench(codecs_music_bench
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/codecs_music_bench.cpp
  LIBS ${codecs_music_bench_libs})
if(OPUS_FOUND AND TARGET codecs_music_bench)
  target_compile_definitions(codecs_music_bench PRIVATE KVX_HAVE_OPUS=1)
endif()
