# The Java bridge: ns per call of NodeUtil.getNodePosition in a Java loop beside the native
# that does no work and a plain Java method; ms per frame whose event runs an applet moving
# 1000 nodes beside the same moves made in C++. Runs where a JDK's libjvm.so is found.
if(KVX_JAVAC AND TARGET plenar_java_classes AND NOT KVX_SANITIZE)
  add_kvx_bench(host_java_bench
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/host_java_bench.cpp
    LIBS player_host player_host_class_images testing_scene)
  if(TARGET host_java_bench)
    set(bench_classes ${CMAKE_CURRENT_BINARY_DIR}/java-bench)
    set(bench_source ${CMAKE_CURRENT_SOURCE_DIR}/java/plenarbench/JavaBench.java)
    add_custom_command(OUTPUT ${bench_classes}/plenarbench/JavaBench.class
      COMMAND ${KVX_JAVAC} --release 17 -cp ${CMAKE_BINARY_DIR}/java/plenar-classes.jar
        -d ${bench_classes} ${bench_source}
      DEPENDS ${bench_source} plenar_java_classes ${CMAKE_BINARY_DIR}/java/plenar-classes.jar
      VERBATIM)
    add_custom_target(host_java_bench_classes DEPENDS ${bench_classes}/plenarbench/JavaBench.class)
    add_dependencies(host_java_bench host_java_bench_classes)
    get_filename_component(bench_jdk_home ${KVX_JNI_INCLUDE} DIRECTORY)
    target_compile_definitions(host_java_bench PRIVATE
      KVX_BENCH_JDK_HOME="${bench_jdk_home}"
      KVX_BENCH_CLASS="${bench_classes}/plenarbench/JavaBench.class")
  endif()
endif()
