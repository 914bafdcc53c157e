# OPC write round trips and value deliveries through the simulation server, in process,
# over the socket transport and to the opc-sim program, beside a bare socketpair; and the
# program beside greedy clients in processes of their own (a counting client's values per
# second, the program's memory).
foreach(bench opc_transport_bench opc_fair_bench)
  add_kvx_bench(${bench}
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/${bench}.cpp
    LIBS platform_opc)
  if(TARGET ${bench})
    add_dependencies(${bench} opc-sim)
    target_compile_definitions(${bench} PRIVATE OPC_SIM_PATH="$<TARGET_FILE:opc-sim>")
  endif()
endforeach()
