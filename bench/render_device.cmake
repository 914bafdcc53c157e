# Frames per second of kvx-raster's scenes at 1024 x 768 on the software device (plain and
# with every processor feature) and on the accelerated device (llvmpipe without a GPU,
# with the environment's LP_NUM_THREADS), each from Clear to Present into a memory window.
add_kvx_bench(render_device_bench
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/render_device_bench.cpp
  LIBS tools_raster_scenes)
