# OPC write round trips and value deliveries through the simulation server, in process,
# over the socket transport and to the opc-sim program, beside a bare socketpair.
add_kvx_bench(opc_transport_bench
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/opc_transport_bench.cpp
  LIBS platform_opc)
if(TARGET opc_transport_bench)
  add_dependencies(opc_transport_bench opc-sim)
  target_compile_definitions(opc_transport_bench PRIVATE OPC_SIM_PATH="$<TARGET_FILE:opc-sim>")
endif()
