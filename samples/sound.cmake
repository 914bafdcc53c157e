# The sound sample: samples/objects/sound.kvxd packed into ${CMAKE_BINARY_DIR}/samples/sound.kvx
# from audio files made here: recorded speech of codec2-examples, asc-music converted by
# sox to 22050 Hz mono (8 s), and a bell synthesised by sox.
set(KVX_SOUND_WORK ${CMAKE_BINARY_DIR}/samples/sound)
set(KVX_SOUND_OBJECT ${CMAKE_BINARY_DIR}/samples/sound.kvx)
set(KVX_SOUND_SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/objects/sound.kvxd)
file(MAKE_DIRECTORY ${KVX_SOUND_WORK})
add_custom_command(
  OUTPUT ${KVX_SOUND_OBJECT}
  COMMAND ${CMAKE_COMMAND} -E copy /usr/share/codec2/raw/hts1a.raw /usr/share/codec2/raw/hts2a.raw
          ${KVX_SOUND_WORK}
  COMMAND sox -V1 /usr/share/games/asc/music/machine_wars.mp3 -b 16 -r 22050 -c 1
          ${KVX_SOUND_WORK}/music.wav trim 0 8
  COMMAND sox -V1 -n -b 16 -r 8000 -c 1 ${KVX_SOUND_WORK}/bell.wav synth 1.2 sine 880 fade q 0 1.2 1.1
  COMMAND kvxf-pack ${KVX_SOUND_SOURCE} ${KVX_SOUND_OBJECT}
  WORKING_DIRECTORY ${KVX_SOUND_WORK}
  DEPENDS kvxf-pack ${KVX_SOUND_SOURCE}
  COMMENT "Packing the sound sample"
  VERBATIM)
add_custom_target(sound_object ALL DEPENDS ${KVX_SOUND_OBJECT})
