# A peer's messages on the OPC transport: calls into a server session and callbacks into
# the client's decoder; seeded with a whole session and callbacks of each kind.
if(KVX_BUILD_FUZZ)
  add_executable(opc_transport_seeds ${CMAKE_CURRENT_SOURCE_DIR}/opc_transport_seeds.cpp)
  target_link_libraries(opc_transport_seeds PRIVATE platform_opc)
endif()
add_fuzz_target(opc_transport_fuzzer
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/opc_transport_fuzzer.cpp
  LIBS platform_opc
  SEED_COMMAND opc_transport_seeds)
