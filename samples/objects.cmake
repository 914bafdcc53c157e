# The sample objects: samples/objects/NAME.kvxd packed by kvxf-pack into
# ${CMAKE_BINARY_DIR}/samples/NAME.kvx, each behind a target NAME_object.
function(kvx_pack_sample name what)
  set(source ${CMAKE_CURRENT_SOURCE_DIR}/objects/${name}.kvxd)
  set(packed ${CMAKE_BINARY_DIR}/samples/${name}.kvx)
  add_custom_command(
    OUTPUT ${packed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/samples
    COMMAND kvxf-pack ${source} ${packed}
    DEPENDS kvxf-pack ${source}
    COMMENT "Packing ${what}"
    VERBATIM)
  add_custom_target(${name}_object ALL DEPENDS ${packed} ${ARGN})
endfunction()

kvx_pack_sample(sample "the sample object")
# The world the sample object loads.
kvx_pack_sample(annex "the annex world")
kvx_pack_sample(particles "the particles sample")
# Tooltips and a texture hotspot.
kvx_pack_sample(tooltip "the tooltip sample")
# An object of format "0100", shown through the player's built-in navigation.
kvx_pack_sample(classic "the classic sample")
# A keyframe animation and a vertex track, played from "World start".
kvx_pack_sample(animated "the animated sample")

# The played scene, and the same scene without its interactivity container, for the examine
# goldens.
set(KVX_SCENE_OBJECT_SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/objects/scene.kvxd)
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
kvx_pack_sample(scene "the played scene" ${KVX_SCENE_PLAIN_OBJECT})
