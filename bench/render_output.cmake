# The 32-bit output copy (streaming beside plain) and the background fill of the software
# renderer's frames; the output surface's conversion of a dirty 640 x 480 frame into each
# screen format, beside pixman's SRC composite of the same frame, and frame accumulation.
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(PIXMAN QUIET IMPORTED_TARGET pixman-1)
endif()
set(render_output_bench_libs player_render)
if(TARGET PkgConfig::PIXMAN)
  list(APPEND render_output_bench_libs PkgConfig::PIXMAN)
endif()
add_kvx_bench(render_output_bench
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/render_output_bench.cpp
  LIBS ${render_output_bench_libs})
if(TARGET PkgConfig::PIXMAN AND TARGET render_output_bench)
  target_compile_definitions(render_output_bench PRIVATE KVX_HAVE_PIXMAN=1)
endif()
