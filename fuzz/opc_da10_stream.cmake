# The DA 1.0 data stream reader (a server's notification block); seeded with blocks the
# simulation server's writer makes.
if(KVX_BUILD_FUZZ)
  add_executable(opc_da10_stream_seeds ${CMAKE_CURRENT_SOURCE_DIR}/opc_da10_stream_seeds.cpp)
  target_link_libraries(opc_da10_stream_seeds PRIVATE platform_opc)
endif()
add_fuzz_target(opc_da10_stream_fuzzer
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/opc_da10_stream_fuzzer.cpp
  LIBS platform_opc
  SEED_COMMAND opc_da10_stream_seeds)
