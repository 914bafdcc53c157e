# Full paints of a default plot whose channel holds a million points (standard and compact
# lists, a full ring gaining a point per paint; the fast trace on and off), beside Cairo
# stroking the same points as one polyline; and AppendPoint per list kind and on a full
# ring.
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(CAIRO QUIET IMPORTED_TARGET cairo)
endif()
if(TARGET PkgConfig::CAIRO AND TARGET plotdraw_commands)
  add_kvx_bench(plot_trace_bench
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/plot_trace_bench.cpp
    LIBS plotdraw_commands PkgConfig::CAIRO)
endif()
