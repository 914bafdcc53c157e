# The demo form's headless loop and repaints, beside the bare integration of its model and
# a Cairo fill of its client area.
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(CAIRO QUIET IMPORTED_TARGET cairo)
endif()
if(TARGET PkgConfig::CAIRO)
  add_kvx_bench(app_demo_bench
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/app_demo_bench.cpp
    LIBS desktop_app PkgConfig::CAIRO)
endif()
