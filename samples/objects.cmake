# The sample object: samples/objects/sample.kvxd packed by kvxf-pack into
# ${CMAKE_BINARY_DIR}/samples/sample.kvx.
set(KVX_SAMPLE_OBJECT_SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/objects/sample.kvxd)
set(KVX_SAMPLE_OBJECT ${CMAKE_BINARY_DIR}/samples/sample.kvx)
add_custom_command(
  OUTPUT ${KVX_SAMPLE_OBJECT}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/samples
  COMMAND kvxf-pack ${KVX_SAMPLE_OBJECT_SOURCE} ${KVX_SAMPLE_OBJECT}
  DEPENDS kvxf-pack ${KVX_SAMPLE_OBJECT_SOURCE}
  COMMENT "Packing the sample object"
  VERBATIM)
add_custom_target(sample_object ALL DEPENDS ${KVX_SAMPLE_OBJECT})

# The played scene: samples/objects/scene.kvxd packed into ${CMAKE_BINARY_DIR}/samples/scene.kvx.
set(KVX_SCENE_OBJECT_SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/objects/scene.kvxd)
set(KVX_SCENE_OBJECT ${CMAKE_BINARY_DIR}/samples/scene.kvx)
add_custom_command(
  OUTPUT ${KVX_SCENE_OBJECT}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/samples
  COMMAND kvxf-pack ${KVX_SCENE_OBJECT_SOURCE} ${KVX_SCENE_OBJECT}
  DEPENDS kvxf-pack ${KVX_SCENE_OBJECT_SOURCE}
  COMMENT "Packing the played scene"
  VERBATIM)
# The same scene without its interactivity container, for the examine goldens.
set(KVX_SCENE_PLAIN_SOURCE ${CMAKE_BINARY_DIR}/samples/scene-plain.kvxd)
set(KVX_SCENE_PLAIN_OBJECT ${CMAKE_BINARY_DIR}/samples/scene-plain.kvx)
add_custom_command(
  OUTPUT ${KVX_SCENE_PLAIN_OBJECT}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/samples
  COMMAND ${CMAKE_COMMAND} -DIN=${KVX_SCENE_OBJECT_SOURCE} -DOUT=${KVX_SCENE_PLAIN_SOURCE}
    "-DBEGIN=# --- interactivity" "-DEND=# --- end of interactivity"
    -P ${PROJECT_SOURCE_DIR}/cmake/drop_section.cmake
  COMMAND kvxf-pack ${KVX_SCENE_PLAIN_SOURCE} ${KVX_SCENE_PLAIN_OBJECT}
  DEPENDS kvxf-pack ${KVX_SCENE_OBJECT_SOURCE} ${PROJECT_SOURCE_DIR}/cmake/drop_section.cmake
  COMMENT "Packing the played scene without its container"
  VERBATIM)
add_custom_target(scene_object ALL DEPENDS ${KVX_SCENE_OBJECT} ${KVX_SCENE_PLAIN_OBJECT})

# The world the sample object loads: samples/objects/annex.kvxd packed into
# ${CMAKE_BINARY_DIR}/samples/annex.kvx.
set(KVX_ANNEX_OBJECT_SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/objects/annex.kvxd)
set(KVX_ANNEX_OBJECT ${CMAKE_BINARY_DIR}/samples/annex.kvx)
add_custom_command(
  OUTPUT ${KVX_ANNEX_OBJECT}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/samples
  COMMAND kvxf-pack ${KVX_ANNEX_OBJECT_SOURCE} ${KVX_ANNEX_OBJECT}
  DEPENDS kvxf-pack ${KVX_ANNEX_OBJECT_SOURCE}
  COMMENT "Packing the annex world"
  VERBATIM)
add_custom_target(annex_object ALL DEPENDS ${KVX_ANNEX_OBJECT})

# The particle and tooltip samples: samples/objects/particles.kvxd and tooltip.kvxd packed
# into ${CMAKE_BINARY_DIR}/samples/particles.kvx and tooltip.kvx.
foreach(name particles tooltip)
  set(source ${CMAKE_CURRENT_SOURCE_DIR}/objects/${name}.kvxd)
  set(packed ${CMAKE_BINARY_DIR}/samples/${name}.kvx)
  add_custom_command(
    OUTPUT ${packed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/samples
    COMMAND kvxf-pack ${source} ${packed}
    DEPENDS kvxf-pack ${source}
    COMMENT "Packing the ${name} sample"
    VERBATIM)
  add_custom_target(${name}_object ALL DEPENDS ${packed})
endforeach()

# The classic sample: samples/objects/classic.kvxd, an object of format "0100", packed into
# ${CMAKE_BINARY_DIR}/samples/classic.kvx.
set(KVX_CLASSIC_OBJECT_SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/objects/classic.kvxd)
set(KVX_CLASSIC_OBJECT ${CMAKE_BINARY_DIR}/samples/classic.kvx)
add_custom_command(
  OUTPUT ${KVX_CLASSIC_OBJECT}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/samples
  COMMAND kvxf-pack ${KVX_CLASSIC_OBJECT_SOURCE} ${KVX_CLASSIC_OBJECT}
  DEPENDS kvxf-pack ${KVX_CLASSIC_OBJECT_SOURCE}
  COMMENT "Packing the classic sample"
  VERBATIM)
add_custom_target(classic_object ALL DEPENDS ${KVX_CLASSIC_OBJECT})

# The animated sample: samples/objects/animated.kvxd packed into
# ${CMAKE_BINARY_DIR}/samples/animated.kvx.
set(KVX_ANIMATED_OBJECT_SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/objects/animated.kvxd)
set(KVX_ANIMATED_OBJECT ${CMAKE_BINARY_DIR}/samples/animated.kvx)
add_custom_command(
  OUTPUT ${KVX_ANIMATED_OBJECT}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/samples
  COMMAND kvxf-pack ${KVX_ANIMATED_OBJECT_SOURCE} ${KVX_ANIMATED_OBJECT}
  DEPENDS kvxf-pack ${KVX_ANIMATED_OBJECT_SOURCE}
  COMMENT "Packing the animated sample"
  VERBATIM)
add_custom_target(animated_object ALL DEPENDS ${KVX_ANIMATED_OBJECT})
