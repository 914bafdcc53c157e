# Full repaints of a form of 200 library controls, beside GTK 3 drawing 200 entries and
# buttons in an offscreen window (skipped without a display); and of 100 spin edits and
# 100 speed buttons, beside 100 GTK spin buttons and 100 buttons.
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(GTK3 QUIET IMPORTED_TARGET gtk+-3.0)
endif()
set(controls_repaint_bench_libs formdraw_classes)
if(TARGET PkgConfig::GTK3)
  list(APPEND controls_repaint_bench_libs PkgConfig::GTK3)
endif()
add_kvx_bench(controls_repaint_bench
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/controls_repaint_bench.cpp
  LIBS ${controls_repaint_bench_libs})
if(TARGET PkgConfig::GTK3 AND TARGET controls_repaint_bench)
  target_compile_definitions(controls_repaint_bench PRIVATE KVX_HAVE_GTK3=1)
endif()
