# Captions of the control library: DrawEffectText in four effects and the screen
# measurement, beside Pango's own drawing and measuring of the same text and font.
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(PANGOCAIRO QUIET IMPORTED_TARGET pangocairo)
endif()
set(controls_caption_bench_libs desktop_controls)
if(TARGET PkgConfig::PANGOCAIRO)
  list(APPEND controls_caption_bench_libs PkgConfig::PANGOCAIRO)
endif()
add_kvx_bench(controls_caption_bench
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/controls_caption_bench.cpp
  LIBS ${controls_caption_bench_libs})
if(TARGET PkgConfig::PANGOCAIRO AND TARGET controls_caption_bench)
  target_compile_definitions(controls_caption_bench PRIVATE KVX_HAVE_PANGOCAIRO=1)
endif()
