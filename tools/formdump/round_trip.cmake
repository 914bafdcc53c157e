# Writes the test form with formdump, reads it back through formdump (to a file and to
# standard output) and checks that both copies equal the original byte for byte.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${FORMDUMP} --sample ${WORK}/form.txt RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "formdump --sample failed: ${rc}")
endif()
execute_process(COMMAND ${FORMDUMP} ${WORK}/form.txt ${WORK}/again.txt RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "formdump IN OUT failed: ${rc}")
endif()
execute_process(COMMAND ${FORMDUMP} ${WORK}/form.txt OUTPUT_FILE ${WORK}/stdout.txt
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "formdump IN failed: ${rc}")
endif()
foreach(copy again.txt stdout.txt)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/form.txt ${WORK}/${copy}
                  RESULT_VARIABLE differ)
  if(NOT differ EQUAL 0)
    message(FATAL_ERROR "${copy} differs from the form formdump wrote")
  endif()
endforeach()
file(WRITE ${WORK}/broken.txt "object Form1: TForm1\n  Left = 'x'\nend\n")
execute_process(COMMAND ${FORMDUMP} ${WORK}/broken.txt RESULT_VARIABLE rc
                OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT rc EQUAL 1)
  message(FATAL_ERROR "a broken form gave ${rc}, not 1")
endif()

# Forms of the instruments read back byte for byte.
if(GALLERY)
  foreach(form check_radio instrument_panels)
    execute_process(COMMAND ${FORMDUMP} ${GALLERY}/${form}.txt ${WORK}/${form}.txt
                    RESULT_VARIABLE rc ERROR_VARIABLE err)
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${GALLERY}/${form}.txt
                            ${WORK}/${form}.txt RESULT_VARIABLE differ)
    if(NOT rc EQUAL 0 OR NOT differ EQUAL 0)
      message(FATAL_ERROR "${form}.txt does not read back through formdump: ${rc} ${err}")
    endif()
  endforeach()
endif()
