# Round trips to the engine server: GetFrameCount through a real kvxe beside a 4-byte
# ping-pong between two processes over a socket pair; the played scene's frames per second
# in process and through the server; 6 and 64 servers closing together, polite ones and
# hostile ones that only the close's bound ends; the time from opening the applet sample
# through a server to its Java's first message, where a JDK is found.
add_kvx_bench(host_engine_server_bench
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/host_engine_server_bench.cpp
  LIBS player_host)
if(TARGET host_engine_server_bench)
  add_dependencies(host_engine_server_bench kvxe scene_object)
  target_compile_definitions(host_engine_server_bench PRIVATE
    KVX_BENCH_ENGINE_SERVER="$<TARGET_FILE:kvxe>"
    KVX_BENCH_SCENE="${CMAKE_BINARY_DIR}/samples/scene.kvx")
endif()
if(TARGET host_engine_server_bench AND TARGET applet_object)
  add_dependencies(host_engine_server_bench applet_object)
  target_compile_definitions(host_engine_server_bench PRIVATE
    KVX_BENCH_APPLET="${CMAKE_BINARY_DIR}/samples/applet.kvx")
endif()
