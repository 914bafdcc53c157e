# LR24 beside codec2 2400 and 3200 (Debian's libcodec2, a benchmark peer installed by
# scripts/install-deps): encoding and decoding speed as multiples of real time on the
# recorded speech of codec2-examples, and each codec's log-spectral distance per file.
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(CODEC2 QUIET IMPORTED_TARGET codec2)
endif()
if(CODEC2_FOUND)
  add_kvx_bench(codecs_speech_lr24_bench
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/codecs_speech_lr24_bench.cpp
    LIBS kvx_speech_coding tools_audio_measure testing_wav_io PkgConfig::CODEC2)
else()
  message(STATUS "codec2 not found: codecs_speech_lr24_bench is not built")
endif()

# LQ36 beside codec2 3200 and Opus at 6 kbit/s (libopus, installed with the music codec).
if(PkgConfig_FOUND)
  pkg_check_modules(OPUS QUIET IMPORTED_TARGET opus)
endif()
if(CODEC2_FOUND AND OPUS_FOUND)
  add_kvx_bench(codecs_speech_lq36_bench
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/codecs_speech_lq36_bench.cpp
    LIBS kvx_speech_coding tools_audio_measure testing_wav_io PkgConfig::CODEC2 PkgConfig::OPUS)
else()
  message(STATUS "codec2 or opus not found: codecs_speech_lq36_bench is not built")
endif()

# The synthetic voices live beside the benchmarks.
foreach(target codecs_speech_lr24_bench codecs_speech_lq36_bench)
  if(TARGET ${target})
    target_compile_definitions(${target} PRIVATE KVX_BENCH_DATA="${CMAKE_CURRENT_SOURCE_DIR}/data")
  endif()
endforeach()
