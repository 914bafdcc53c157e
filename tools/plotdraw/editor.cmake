# Drives the plot editor through plotdraw: the Control page written back at once (only
# changed values repaint), tabs kept between showings, the file pickers answered, the
# layout page under the mouse, a translated form, malformed editor lines, and the goldens
# of the Control page's sub-pages and the Layout page. With -DCASE=xaxis_min it runs only
# the X-axis page's round trip.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

# Runs the script text in WORK (extra options before it) and leaves what it printed in
# `printed`; a line that failed fails the test.
function(run name text)
  file(WRITE ${WORK}/${name}.txt "${text}")
  execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C ${PLOTDRAW} ${ARGN} --script
                          ${WORK}/${name}.txt ${WORK}/${name}.png
                  WORKING_DIRECTORY ${WORK}
                  OUTPUT_VARIABLE out ERROR_VARIABLE errors RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${name}: plotdraw failed: ${rc}\n${errors}")
  endif()
  if(out MATCHES "(^|\n)error ")
    message(FATAL_ERROR "${name}: a line failed:\n${out}")
  endif()
  set(printed "${out}" PARENT_SCOPE)
endfunction()

function(expect name pattern)
  string(FIND "${printed}" "${pattern}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${name}: no '${pattern}' in:\n${printed}")
  endif()
endfunction()

if(CASE STREQUAL "xaxis_min")
  run(xaxis_min "editor open
editor set PageControl #6
editor set XAxisMinEdit 20
editor close
get XAxis0.Min
")
  expect(xaxis_min "get XAxis0.Min = 20\n")
  return()
endif()

# Typed values, a click on a check box, a radio item and a combo item reach the plot at
# once. Writing the page with only a print setting changed (stored without a repaint)
# repaints nothing; a margin repaints once the frame-rate timer has run.
run(control "editor open
editor set PageControl #0
editor set UpdateFrameRateEdit 30
get UpdateFrameRate
editor set AutoFrameRateCheckBox on
editor set BorderStyleRadioGroup #2
editor set CopyToClipBoardFormatComboBox #1
editor get CopyToClipBoardFormatComboBox
wait 100
editor repaints
editor set ControlPageControl #3
editor set PrintMarginTopEdit 2.5
wait 100
editor repaints
editor set ControlPageControl #0
editor set OuterMarginLeftEdit 40
wait 100
editor repaints
editor get OuterMarginLeftEdit
editor close
get AutoFrameRate
get BorderStyle
get CopyToClipBoardFormat
get PrintMarginTop
get OuterMarginLeft
")
expect(control "get UpdateFrameRate = 30\n")
expect(control "control CopyToClipBoardFormatComboBox #1 \"Bitmap\"\n")
expect(control "repaints 0\nrepaints 1\ncontrol OuterMarginLeftEdit \"40\"\n")
expect(control "get AutoFrameRate = 1\nget BorderStyle = 2\nget CopyToClipBoardFormat = 1\n")
expect(control "get PrintMarginTop = 2.5\nget OuterMarginLeft = 40\n")

# The tabs come back at the next showing; Edit opens its kind's page. A stay-on-top
# editor lets the lines run with it open, and the plot's own commands still reach the
# plot.
run(tabs "editor open
editor set PageControl #0
editor set ControlPageControl #4
editor close
editor open
editor get PageControl
editor get ControlPageControl
editor close
editor edit XAxis 0
editor get PageControl
editor set PageControl #0
editor close
set EditorFormStyle gpfsStayOnTop
editor open
editor set HintsPauseEdit 900
get HintsPause
editor close
")
expect(tabs "control PageControl #0\ncontrol ControlPageControl #4\ncontrol PageControl #6\n")
expect(tabs "get HintsPause = 900\n")

# The pickers save through their dialogs' answers; a cancelled one writes nothing. The
# saved configuration loads back through the Load picker.
run(files "ramp Channel0 3 0 1 5 1
editor open
editor set ControlPageControl #5
answer file a.cfg
click ControlPropertiesSavePicker
answer file d.dat
click ControlDataSavePicker
answer cancel
click ControlAnnotationSavePicker
editor set ControlPageControl #0
editor set OuterMarginTopEdit 33
get OuterMarginTop
editor set ControlPageControl #5
answer file a.cfg
click ControlPropertiesOpenPicker
editor get OuterMarginTopEdit
editor close
get OuterMarginTop
")
expect(files "get OuterMarginTop = 33\n")
expect(files "control OuterMarginTopEdit \"5\"\nget OuterMarginTop = 5\n")
file(STRINGS ${WORK}/a.cfg config LIMIT_COUNT 1)
file(STRINGS ${WORK}/d.dat data)
if(NOT config MATCHES "^File Type = Plot Config" OR NOT data MATCHES "^Channel 1\\(X\\)"
   OR EXISTS ${WORK}/Untitled.dat)
  message(FATAL_ERROR "files: the pickers saved ${config} and ${data}")
endif()
