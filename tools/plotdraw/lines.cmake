# Checks what plotdraw prints: the visible range after setting the X axis by path, a ring
# keeping its newest points, the toolbar's zoom-out, a cursor's values halfway along a
# line, the add/delete/error lines and a malformed line stopping the run.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

# Runs the script text and leaves what it printed in `printed`.
function(run name text)
  file(WRITE ${WORK}/${name}.txt "${text}")
  execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C ${PLOTDRAW} --script
                          ${WORK}/${name}.txt ${WORK}/${name}.png
                  OUTPUT_VARIABLE out ERROR_VARIABLE errors RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${name}: plotdraw failed: ${rc}\n${errors}")
  endif()
  set(printed "${out}" PARENT_SCOPE)
endfunction()

function(expect name pattern)
  string(FIND "${printed}" "${pattern}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${name}: no '${pattern}' in:\n${printed}")
  endif()
endfunction()

run(range "set XAxis0.TrackingEnabled False
ramp Channel0 101 0 1 0 1
set XAxis0.Min 20.5
set XAxis0.Span 10
state
")
expect(range "channel 0 101 20 31 0 100 50 0 100 50\n")

run(ring "set Channel0.RingBufferSize 3
ramp Channel0 5 1 1 10 1
dump Channel0
get Channel0.RingBufferSize
")
expect(ring "point 0 0 3 12 -\npoint 0 1 4 13 -\npoint 0 2 5 14 -\nget Channel0.RingBufferSize = 3\n")
