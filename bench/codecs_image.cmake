# Wavelet still images: decode speed at two quality settings and the progressive expansion
# per pass, beside OpenJPEG's decoder on the same pictures at a similar bit rate.
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(OPENJP2 QUIET IMPORTED_TARGET libopenjp2)
endif()
set(codecs_image_bench_libs player_codecs_image testing_image_encoder platform_base_png)
if(OPENJP2_FOUND)
  list(APPEND codecs_image_bench_libs PkgConfig::OPENJP2)
endif()
add_kvx_bench(codecs_image_wavelet_bench
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/codecs_image_wavelet_bench.cpp
  LIBS ${codecs_image_bench_libs})
if(OPENJP2_FOUND AND TARGET codecs_image_wavelet_bench)
  target_compile_definitions(codecs_image_wavelet_bench PRIVATE KVX_HAVE_OPENJPEG=1)
endif()
