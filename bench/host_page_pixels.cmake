# What a page of huge or of many OBJECTs costs plenar-host: its peak memory, headless.
if(TARGET plenar-host AND TARGET plenar AND TARGET scene_object)
  add_kvx_bench(host_page_pixels_bench
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/host_page_pixels_bench.cpp)
  if(TARGET host_page_pixels_bench)
    add_dependencies(host_page_pixels_bench plenar-host plenar scene_object)
    target_compile_definitions(host_page_pixels_bench PRIVATE
      PLENAR_HOST_PROGRAM="$<TARGET_FILE:plenar-host>"
      PLENAR_LIBRARY="$<TARGET_FILE:plenar>"
      KVX_BENCH_SCENE="${CMAKE_BINARY_DIR}/samples/scene.kvx")
  endif()
endif()
