# The software rasteriser's pixel and triangle rates beside Mesa's llvmpipe on one thread
# (OpenGL through EGL, surfaceless), and the vertex rate of the plain geometry stage.
# Without EGL and OpenGL the program still builds and the llvmpipe rows are skipped.
find_package(OpenGL QUIET COMPONENTS OpenGL EGL)
set(render_raster_bench_sources ${CMAKE_CURRENT_SOURCE_DIR}/render_raster_bench.cpp)
set(render_raster_bench_libs player_render testing_scene)
if(OpenGL_OpenGL_FOUND AND OpenGL_EGL_FOUND)
  list(APPEND render_raster_bench_sources ${CMAKE_CURRENT_SOURCE_DIR}/render_raster_gl_peer.cpp)
  list(APPEND render_raster_bench_libs OpenGL::OpenGL OpenGL::EGL platform_gl)
endif()
add_kvx_bench(render_raster_bench
  SOURCES ${render_raster_bench_sources}
  LIBS ${render_raster_bench_libs})
if(OpenGL_OpenGL_FOUND AND OpenGL_EGL_FOUND AND TARGET render_raster_bench)
  target_compile_definitions(render_raster_bench PRIVATE KVX_HAVE_GL_PEER=1)
endif()
