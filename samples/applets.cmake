# The sample applets: samples/applets/**.java compiled against the Java class library into
# ${CMAKE_BINARY_DIR}/samples/applets, for the objects that carry them.
if(KVX_JAVAC AND TARGET plenar_java_classes)
  set(KVX_SAMPLE_APPLETS ${CMAKE_BINARY_DIR}/samples/applets)
  set(applet_sources ${CMAKE_CURRENT_SOURCE_DIR}/applets/demo/Spinner.java)
  add_custom_command(
    OUTPUT ${KVX_SAMPLE_APPLETS}/demo/Spinner.class
    COMMAND ${KVX_JAVAC} --release 17 -encoding UTF-8
      -cp ${CMAKE_BINARY_DIR}/java/plenar-classes.jar -d ${KVX_SAMPLE_APPLETS} ${applet_sources}
    DEPENDS ${applet_sources} plenar_java_classes ${CMAKE_BINARY_DIR}/java/plenar-classes.jar
    COMMENT "Compiling the sample applets"
    VERBATIM)
  add_custom_target(sample_applets ALL DEPENDS ${KVX_SAMPLE_APPLETS}/demo/Spinner.class)

  # The applet sample, packed where its description finds the compiled applet.
  set(source ${CMAKE_CURRENT_SOURCE_DIR}/objects/applet.kvxd)
  set(packed ${CMAKE_BINARY_DIR}/samples/applet.kvx)
  add_custom_command(
    OUTPUT ${packed}
    COMMAND kvxf-pack ${source} ${packed}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/samples
    DEPENDS kvxf-pack ${source} ${KVX_SAMPLE_APPLETS}/demo/Spinner.class
    COMMENT "Packing the applet sample"
    VERBATIM)
  add_custom_target(applet_object ALL DEPENDS ${packed})
  # Its page, beside it so that the relative SRC finds it.
  configure_file(${CMAKE_CURRENT_SOURCE_DIR}/objects/applet.html
                 ${CMAKE_BINARY_DIR}/samples/applet.html COPYONLY)
endif()
