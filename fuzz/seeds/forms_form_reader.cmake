# Seeds for forms_form_reader: the forms formdump writes and formdraw's gallery forms.
# Run with cmake -DFORMDUMP=... -DGALLERY=... -P; the folder is the last argument.
math(EXPR last "${CMAKE_ARGC} - 1")
set(dir ${CMAKE_ARGV${last}})
execute_process(COMMAND ${FORMDUMP} --seeds ${dir} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "formdump --seeds failed")
endif()
file(GLOB forms ${GALLERY}/*.txt)
file(COPY ${forms} DESTINATION ${dir})
# Hand-made shapes: an item of another class in a typed list, extreme panel widths, an
# item whose compressed data expands some thousand times, image items whose Bitmap does,
# and such items inside a face controller's Settings, read by a reader of their own.
file(GLOB shapes ${CMAKE_CURRENT_LIST_DIR}/forms_form_reader/*.txt)
file(COPY ${shapes} DESTINATION ${dir})
