# Video decoding into a host image and exact seeks with a step back, through the video
# object, beside plain GStreamer pipelines doing the same.
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(KVX_GST_BENCH QUIET IMPORTED_TARGET gstreamer-1.0)
endif()
if(KVX_GST_BENCH_FOUND AND TARGET xtras_vidarro_testing)
  add_kvx_bench(media_video_bench
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/media_video_bench.cpp
    LIBS xtras_vidarro xtras_vidarro_testing testing_video PkgConfig::KVX_GST_BENCH)
endif()
