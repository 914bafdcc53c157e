# The check box and radio group while pressed and focused, which no stored form says:
# each script acts on the gallery's check_radio form and the picture equals its golden.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
foreach(script check_box_pressed radio_group_pressed)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C ${FORMDRAW}
                          --input ${SOURCE}/scripts/${script}.txt
                          ${SOURCE}/forms/check_radio.txt ${WORK}/${script}.png
                  ERROR_VARIABLE errors RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${script}: formdraw failed: ${rc}\n${errors}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${SOURCE}/golden/${script}.png
                          ${WORK}/${script}.png RESULT_VARIABLE same)
  if(NOT same EQUAL 0)
    message(FATAL_ERROR "${script}: ${WORK}/${script}.png differs from golden/${script}.png")
  endif()
endforeach()
