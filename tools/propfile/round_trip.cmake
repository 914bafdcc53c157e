# Writes the specimen's property file with --all, reads it back into a second file and
# checks both are equal; then the exit codes of a broken file, another class's file and
# of bad arguments.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${PROPFILE} --all TgPropertySpecimen ${WORK}/a.txt RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "propfile --all CLASS OUT failed: ${rc}")
endif()
file(READ ${WORK}/a.txt head LIMIT 32 HEX)
# "File Type = TgPropertySpecimen" and CR LF.
string(HEX "File Type = TgPropertySpecimen" expected)
if(NOT head STREQUAL "${expected}0d0a")
  message(FATAL_ERROR "a.txt does not begin with its file type line: ${head}")
endif()
execute_process(COMMAND ${PROPFILE} --all TgPropertySpecimen ${WORK}/a.txt ${WORK}/b.txt
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "propfile --all CLASS IN OUT failed: ${rc}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/a.txt ${WORK}/b.txt
                RESULT_VARIABLE differ)
if(NOT differ EQUAL 0)
  message(FATAL_ERROR "b.txt differs from a.txt")
endif()
file(WRITE ${WORK}/broken.txt "IntegerValue = x\r\n")
execute_process(COMMAND ${PROPFILE} TgPropertySpecimen ${WORK}/broken.txt ${WORK}/c.txt
                RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT rc EQUAL 2 OR NOT err MATCHES "Error Loading Properties - ")
  message(FATAL_ERROR "a broken file gave ${rc} (${err}), not 2")
endif()
# Another class's file is no property file of this class, whether its type names the
# class or the type the class writes (the plot's, which TgPlot takes): nothing is written.
file(WRITE ${WORK}/plot.cfg "File Type = Plot Config\r\nWidth = 200\r\n")
foreach(in_type "a.txt;TgPropertySpecimen" "plot.cfg;Plot Config")
  list(GET in_type 0 in)
  list(GET in_type 1 type)
  execute_process(COMMAND ${PROPFILE} TgSlider ${WORK}/${in} ${WORK}/e.txt
                  RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
  if(NOT rc EQUAL 2 OR NOT err MATCHES "of ${type}, not of TgSlider" OR EXISTS ${WORK}/e.txt)
    message(FATAL_ERROR "another class's file ${in} gave ${rc} (${err}), not 2")
  endif()
endforeach()
foreach(args "NoSuchClass;${WORK}/d.txt" "TgPropertySpecimen")
  execute_process(COMMAND ${PROPFILE} ${args} RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
  if(NOT rc EQUAL 1)
    message(FATAL_ERROR "propfile ${args} gave ${rc}, not 1")
  endif()
endforeach()

# Each instrument's file, written with --all, reads back into an identical file; a new
# slider's file begins with its file type and holds the label font's colour.
foreach(class TgSlider TgTank TgPipe TgPipeJoint TgAnalogDisplay)
  execute_process(COMMAND ${PROPFILE} --all ${class} ${WORK}/${class}_a.txt RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "propfile --all ${class} failed: ${rc}")
  endif()
  execute_process(COMMAND ${PROPFILE} --all ${class} ${WORK}/${class}_a.txt ${WORK}/${class}_b.txt
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "propfile --all ${class} IN OUT failed: ${rc}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/${class}_a.txt
                          ${WORK}/${class}_b.txt RESULT_VARIABLE differ)
  if(NOT differ EQUAL 0)
    message(FATAL_ERROR "${class}: the file read back differs")
  endif()
endforeach()
execute_process(COMMAND ${PROPFILE} TgSlider ${WORK}/slider.txt RESULT_VARIABLE rc)
file(READ ${WORK}/slider.txt slider)
string(FIND "${slider}" "File Type = TgSlider" type_at)
string(FIND "${slider}" "TickLabelFont.Color = -16777208" color_at)
if(NOT rc EQUAL 0 OR NOT type_at EQUAL 0 OR color_at EQUAL -1)
  message(FATAL_ERROR "a new slider's file lacks its file type or label colour:\n${slider}")
endif()

# The panel, check box and radio group: each file begins with its class and reads back
# into the same file, also after changed values were read in.
foreach(case "TgPanel;TitleText = Tank\r\nTitleAlignment = 0\r\nShowTitleBevel = 0\r\n"
             "TgCheckBox;Caption = Open valve\r\nChecked = 1\r\nAlignment = 0\r\n"
             "TgRadioGroup;Caption = Mode\r\nColumns = 3\r\n")
  list(GET case 0 class)
  list(GET case 1 changes)
  file(WRITE ${WORK}/${class}-in.txt "${changes}")
  execute_process(COMMAND ${PROPFILE} --all ${class} ${WORK}/${class}-in.txt ${WORK}/${class}-a.txt
                  RESULT_VARIABLE rc)
  execute_process(COMMAND ${PROPFILE} --all ${class} ${WORK}/${class}-a.txt ${WORK}/${class}-b.txt
                  RESULT_VARIABLE rc2)
  if(NOT rc EQUAL 0 OR NOT rc2 EQUAL 0)
    message(FATAL_ERROR "propfile ${class} failed: ${rc} ${rc2}")
  endif()
  # (Read as text: the line ends come back as LF.)
  file(READ ${WORK}/${class}-a.txt text)
  string(FIND "${text}" "File Type = ${class}\n" at)
  if(NOT at EQUAL 0)
    message(FATAL_ERROR "${class}-a.txt does not begin with its file type line")
  endif()
  string(REPLACE "\r\n" ";" wanted "${changes}")
  foreach(line IN LISTS wanted)
    if(line)
      string(FIND "${text}" "${line}\n" at)
      if(at EQUAL -1)
        message(FATAL_ERROR "${class}-a.txt lost '${line}':\n${text}")
      endif()
    endif()
  endforeach()
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/${class}-a.txt
                          ${WORK}/${class}-b.txt RESULT_VARIABLE differ)
  if(NOT differ EQUAL 0)
    message(FATAL_ERROR "${class}-b.txt differs from ${class}-a.txt")
  endif()
endforeach()
