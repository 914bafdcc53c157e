# The plot's files and its printed page: saving and loading a data file of a million rows
# beside the text conversions alone, and PrintPlot of a 500 × 200 plot to a PDF file beside
# writing the same page bitmap through a Cairo PDF surface alone.
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(CAIRO_PDF QUIET IMPORTED_TARGET cairo-pdf)
endif()
if(TARGET PkgConfig::CAIRO_PDF)
  add_kvx_bench(plot_files_bench
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/plot_files_bench.cpp
    LIBS desktop_plot PkgConfig::CAIRO_PDF)
endif()
