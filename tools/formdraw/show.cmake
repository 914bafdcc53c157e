# Checks that formdraw --show writes, from the display, the PNG that the headless drawing
# writes, for every gallery form. Without a display it says so, which ctest counts as a skip.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(GLOB forms RELATIVE ${SOURCE}/forms ${SOURCE}/forms/*.txt)
foreach(form IN LISTS forms)
  string(REPLACE ".txt" "" name ${form})
  execute_process(COMMAND ${FORMDRAW} ${SOURCE}/forms/${form} ${WORK}/${name}-headless.png
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${form}: formdraw failed: ${rc}")
  endif()
  execute_process(COMMAND ${FORMDRAW} --show --seconds 0.1 ${SOURCE}/forms/${form}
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
