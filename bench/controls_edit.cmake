# Keystrokes of the base edit's text model on 1 MB of text, beside GtkTextBuffer.
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(GTK3 QUIET IMPORTED_TARGET gtk+-3.0)
endif()
set(controls_edit_bench_libs desktop_controls_testing)
if(TARGET PkgConfig::GTK3)
  list(APPEND controls_edit_bench_libs PkgConfig::GTK3)
endif()
add_kvx_bench(controls_edit_bench
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/controls_edit_bench.cpp
  LIBS ${controls_edit_bench_libs})
if(TARGET PkgConfig::GTK3 AND TARGET controls_edit_bench)
  target_compile_definitions(controls_edit_bench PRIVATE KVX_HAVE_GTK3=1)
endif()
