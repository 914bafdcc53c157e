# The simulated media control's mixdown: cost per second of 44.1 kHz stereo output for 8 kHz
# mono speech over 22.05 kHz stereo music, with decoding (GStreamer) and summing alone,
# beside GStreamer's audiomixer summing two sources.
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(KVX_GST_BENCH QUIET IMPORTED_TARGET gstreamer-1.0)
endif()
if(KVX_GST_BENCH_FOUND)
  add_kvx_bench(sound_mix_bench
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/sound_mix_bench.cpp
    LIBS platform_media testing_wav_io PkgConfig::KVX_GST_BENCH)
endif()
