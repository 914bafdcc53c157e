# The control library's background effects on 1920 x 1080 24-bit bitmaps, each pass and
# the alpha blend, beside cairo_paint_with_alpha on a buffer of the same size.
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(CAIRO QUIET IMPORTED_TARGET cairo)
endif()
set(controls_effects_bench_libs desktop_controls)
if(TARGET PkgConfig::CAIRO)
  list(APPEND controls_effects_bench_libs PkgConfig::CAIRO)
endif()
add_kvx_bench(controls_effects_bench
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/controls_effects_bench.cpp
  LIBS ${controls_effects_bench_libs})
if(TARGET PkgConfig::CAIRO AND TARGET controls_effects_bench)
  target_compile_definitions(controls_effects_bench PRIVATE KVX_HAVE_CAIRO=1)
endif()
