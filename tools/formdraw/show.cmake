# Checks that formdraw --show writes, from the display, the PNG that the headless drawing
# writes, for every gallery form. Without a display it says so, which ctest counts as a skip.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(GLOB forms RELATIVE ${SOURCE}/forms ${SOURCE}/forms/*.txt)
foreach(form IN LISTS forms)
  string(REPLACE ".txt" "" name ${form})
  execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C ${FORMDRAW} ${SOURCE}/forms/${form} ${WORK}/${name}-headless.png
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${form}: formdraw failed: ${rc}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C ${FORMDRAW} --show --seconds 0.1 ${SOURCE}/forms/${form}
                          ${WORK}/${name}-shown.png RESULT_VARIABLE rc)
  if(rc EQUAL 2)
    message("formdraw_show: no display")
    return()
  endif()
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${form}: formdraw --show failed: ${rc}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/${name}-headless.png
                          ${WORK}/${name}-shown.png RESULT_VARIABLE same)
  if(NOT same EQUAL 0)
    message(FATAL_ERROR "${form}: ${WORK}/${name}-shown.png differs from the headless PNG")
  endif()
endforeach()

# The scripted edit prints and writes on the display what it does headless.
foreach(mode headless shown)
  set(args)
  if(mode STREQUAL "shown")
    set(args --show --seconds 0.1)
  endif()
  execute_process(COMMAND ${FORMDRAW} ${args} --input ${SOURCE}/scripts/edits_input.txt --print
                          ${SOURCE}/forms/edits.txt ${WORK}/edits-input-${mode}.png
                  OUTPUT_VARIABLE printed_${mode} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "edits_input.txt (${mode}): formdraw failed: ${rc}")
  endif()
endforeach()
if(NOT printed_headless STREQUAL printed_shown)
  message(FATAL_ERROR "edits_input.txt prints otherwise on the display:\n${printed_shown}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/edits-input-headless.png
                        ${WORK}/edits-input-shown.png RESULT_VARIABLE same)
if(NOT same EQUAL 0)
  message(FATAL_ERROR "edits_input.txt: the PNG on the display differs from the headless one")
endif()
