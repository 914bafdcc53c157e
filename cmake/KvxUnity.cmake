# kvx_unity_exceptions(): with KVX_UNITY_BUILD, the sources (tests' too) that must be
# compiled on their own. Each defines a file-local name (a helper, a constant, a State) that another
# source of its library defines too, or includes headers whose macros break the sources
# after it. A source added to a library that collides so fails the unity build at once;
# it joins this list (or gets a name of its own).
function(kvx_unity_exceptions)
  if(NOT KVX_UNITY_BUILD)
    return()
  endif()
  set(alone
    desktop/controls/mask_edit.cpp
    desktop/instruments/check_box.cpp
    desktop/plot/axis_tracking.cpp
    desktop/plot/plot_data_view.cpp
    desktop/plot/plot_editor_view_pages.cpp
    desktop/plot/plot_files.cpp
    platform/gdi/metafile_player.cpp
    platform/gdi/region.cpp
    platform/media/video_graph.cpp
    platform/window/input.cpp
    platform/window/messages.cpp
    platform/window/notices.cpp
    player/behaviour/animation_frames.cpp
    player/behaviour/compound_controller.cpp
    player/codecs/music/encoder_quantise.cpp
    player/codecs/speech/lq36_decoder.cpp
    player/codecs/speech/lq36_encoder.cpp
    player/codecs/speech/lr24_encoder.cpp
    player/engine/world_name_lists.cpp
    player/render/render_device_soft.cpp
    player/scene/mesh_chunks.cpp
    testing/codecs/image/cis_encoder.cpp
    testing/common/object_file_seeds.cpp
    tools/kvxf-dump/extras_dump.cpp
    tools/plotdraw/editor_commands.cpp
    # Test files: a fixture or helper of the same name as a neighbour's, or a namespace
    # that changes what a neighbour's unqualified names mean.
    desktop/app/pid_test.cpp
    desktop/controls/base_graphic_button_test.cpp
    desktop/controls/buffers_test.cpp
    desktop/controls/button_faces_test.cpp
    desktop/controls/custom_edit_test.cpp
    desktop/controls/spin_edit_test.cpp
    desktop/instruments/draw_helpers_test.cpp
    desktop/instruments/editor_pickers_test.cpp
    desktop/instruments/position_component_test.cpp
    desktop/instruments/scale_component_test.cpp
    desktop/instruments/slider_test.cpp
    desktop/instruments/thread_timers_test.cpp
    desktop/plot/plot_cursor_values_test.cpp
    desktop/plot/plot_editor_channel_page_test.cpp
    desktop/plot/plot_editor_object_pages_test.cpp
    desktop/plot/plot_interpolation_test.cpp
    platform/base/return_if_release_test.cpp
    platform/base/return_if_test.cpp
    platform/settings/file_registry_test.cpp
    platform/window/messages_test.cpp
    player/behaviour/compound_controller_test.cpp
    player/codecs/mesh/connectivity_coder_test.cpp
    player/codecs/mesh/mesh_codec_test.cpp
    player/codecs/music/music_encoder_test.cpp
    player/codecs/speech/lq36_threads_test.cpp
    player/engine/action_handlers_test.cpp
    player/engine/engine_extras_test.cpp
    player/engine/render_layer_services_test.cpp
    player/engine/visible_part_test.cpp
    player/format/codec_list_test.cpp
    player/format/codecs/run_chunk_codec_test.cpp
    player/format/content_base_test.cpp
    player/format/format_classes_test.cpp
    player/host/java_material_natives_test.cpp
    player/render/output_surface_test.cpp
    player/render/span_pipeline_test.cpp
    xtras/vidarro/toolbar_test.cpp
    )
  foreach(source IN LISTS alone)
    get_filename_component(dir ${CMAKE_SOURCE_DIR}/${source} DIRECTORY)
    if(EXISTS ${CMAKE_SOURCE_DIR}/${source})
      set_source_files_properties(${CMAKE_SOURCE_DIR}/${source} DIRECTORY ${dir}
                                  PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
  # The WebKit and GTK headers define X11's macros (Bool, Status, None...).
  foreach(target platform_web)
    if(TARGET ${target})
      set_target_properties(${target} PROPERTIES UNITY_BUILD OFF)
    endif()
  endforeach()
endfunction()
