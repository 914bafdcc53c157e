# Sound payloads, chunk to finished WAVE file, in seconds of audio per CPU second: stored
# files, each block coding, LR24 speech and the MB24 and MBS48 music codecs, beside libFLAC
# (level 5) decoding the same audio and the bare codecs without file or chunk.
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(KVX_FLAC QUIET IMPORTED_TARGET flac)
endif()
set(sound_payload_bench_libs player_sound testing_sound_pack testing_block_encoder)
if(KVX_FLAC_FOUND)
  list(APPEND sound_payload_bench_libs PkgConfig::KVX_FLAC)
endif()
add_kvx_bench(sound_payload_bench
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/sound_payload_bench.cpp
  LIBS ${sound_payload_bench_libs})
if(KVX_FLAC_FOUND AND TARGET sound_payload_bench)
  target_compile_definitions(sound_payload_bench PRIVATE KVX_HAVE_FLAC=1)
endif()
