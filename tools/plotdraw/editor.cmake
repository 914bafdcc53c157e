# Drives the plot editor through plotdraw: the Control page written back at once (only
# changed values repaint), tabs kept between showings, the file pickers answered, the
# layout page under the mouse, a translated form, malformed editor lines, and the goldens
# of the Control page's sub-pages and the Layout page. -DCASE=show checks the goldens on
# the display, -DCASE=xaxis_min the X-axis page's round trip.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

include(${SOURCE}/script_checks.cmake)
set(NO_ERROR_LINES TRUE)

# Goldens: each sub-page of the Control page and the Layout page of a new plot's editor,
# written by a run with the options given (the display's, say).
function(check_goldens name)
  set(pages general title background print hints file_io annotation_defaults)
  set(script "editor open\n")
  set(k 0)
  foreach(page IN LISTS pages)
    string(APPEND script "editor set ControlPageControl #${k}\neditor png control_${page}.png\n")
    math(EXPR k "${k} + 1")
  endforeach()
  string(APPEND script "editor set PageControl #1\neditor png layout.png\neditor close\n")
  run(${name} "${script}" ${ARGN})
  list(TRANSFORM pages PREPEND control_)
  foreach(png IN LISTS pages ITEMS layout)
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${SOURCE}/golden/editor/${png}.png
                            ${WORK}/${png}.png RESULT_VARIABLE same)
    if(NOT same EQUAL 0)
      message(FATAL_ERROR "${name}: ${WORK}/${png}.png differs from golden/editor/${png}.png")
    endif()
  endforeach()
endfunction()

if(CASE STREQUAL "show")
  execute_process(COMMAND ${PLOTDRAW} --show --seconds 0 ${WORK}/probe.png RESULT_VARIABLE rc
                  OUTPUT_QUIET ERROR_QUIET)
  if(rc EQUAL 2)
    message("plotdraw_editor_show: no display")
    return()
  endif()
  check_goldens(show --show --seconds 0)
  return()
endif()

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

# The title's caption typed into the label page's memo reaches the plot's title.
run(memo "editor open
editor set PageControl #5
editor set LabelCaptionMemo Hello
editor close
get Label0.Caption
")
expect(memo "get Label0.Caption = Hello\n")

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
answer file cancel
click ControlAnnotationSavePicker
editor set ControlPageControl #0
editor set OuterMarginTopEdit 33
get OuterMarginTop
editor set ControlPageControl #5
answer file a.cfg
click ControlPropertiesOpenPicker
editor get OuterMarginTopEdit
editor set ControlLogFileNameEdit plot.log
click ControlLogActivateButton
editor get ControlLogActivateButton
editor get ControlLogFileNameEdit
click ControlLogDeactivateButton
editor get ControlLogFileNameEdit
editor close
get OuterMarginTop
")
expect(files "get OuterMarginTop = 33\n")
expect(files "control OuterMarginTopEdit \"5\"\n")
# While the plot logs, Activate and the file name are disabled.
expect(files "control ControlLogActivateButton \"Activate\" disabled\n")
expect(files "control ControlLogFileNameEdit \"plot.log\" disabled\n")
expect(files "control ControlLogFileNameEdit \"plot.log\"\nget OuterMarginTop = 5\n")
file(STRINGS ${WORK}/a.cfg config LIMIT_COUNT 1)
file(STRINGS ${WORK}/d.dat data)
if(NOT config MATCHES "^File Type = Plot Config" OR NOT data MATCHES "^Channel 1\\(X\\)"
   OR EXISTS ${WORK}/Untitled.dat OR NOT EXISTS ${WORK}/plot.log)
  message(FATAL_ERROR "files: the pickers saved ${config} and ${data}")
endif()

# The layout page under the mouse. On a new plot the X axis's box lies along the bottom of
# the viewer (y 339), its left end at x 21 over a data view 538 pixels wide: dragging that
# end 54 pixels right moves StartPercent by 10 (the nearest step of 1.25). The viewer's
# menu adds a label.
run(layout "editor open
editor set PageControl #1
move LayoutViewer 22 339
down LayoutViewer 22 339
move LayoutViewer 76 339
up LayoutViewer 76 339
menu \"Add Label\"
click LayoutViewer right
editor close
get XAxis0.StartPercent
get Label1.Name
")
expect(layout "\"chosen\": \"Add Label\"}\nget XAxis0.StartPercent = 10\n")
expect(layout "get Label1.Name = Label 1\n")

# A stored plot's translation table translates the editor's captions.
run(translated "editor open
editor get PlotEditorForm
editor get ControlTabSheet
editor get UpdateFrameRateEditLabel
editor get LayoutTabSheet
editor close
" --form ${SOURCE}/testdata/translated_form.txt)
expect(translated "control PlotEditorForm \"Diagramm\"\ncontrol ControlTabSheet \"Steuerung\"\n")
expect(translated "control UpdateFrameRateEditLabel \"Bildrate\"\n")
expect(translated "control LayoutTabSheet \"Layout\"\n")

# An editor line that cannot be read stops the run with exit 1 before anything runs.
foreach(text "editor set UpdateFrameRateEdit 5" "editor open\neditor set NoSuchEdit 1"
             "editor open\neditor set AutoFrameRateCheckBox maybe"
             "editor open\neditor set PageControl 2" "editor open\neditor open"
             "editor open\neditor set OuterMarginGroupBox 1" "editor edit Gizmo 0"
             "editor open\neditor close\neditor close" "answer file" "answer font Arial")
  file(WRITE ${WORK}/bad.txt "${text}\n")
  execute_process(COMMAND ${PLOTDRAW} --script ${WORK}/bad.txt ${WORK}/bad.png
                  OUTPUT_VARIABLE out ERROR_VARIABLE errors RESULT_VARIABLE rc)
  if(NOT rc EQUAL 1 OR NOT out STREQUAL "")
    message(FATAL_ERROR "'${text}': exit ${rc}, ${errors}${out}")
  endif()
endforeach()

check_goldens(goldens)
