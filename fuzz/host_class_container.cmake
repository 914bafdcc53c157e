# The start-up class container of the Java bridge; seeded with containers of our layout.
if(KVX_BUILD_FUZZ)
  add_executable(host_class_container_seeds
    ${CMAKE_CURRENT_SOURCE_DIR}/host_class_container_seeds.cpp)
endif()
add_fuzz_target(host_class_container_fuzzer
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/host_class_container_fuzzer.cpp
  LIBS platform_java
  SEED_COMMAND host_class_container_seeds)
