# Seeds for forms_text_values: the first byte chooses the settings (high bit: comma as the
# decimal separator), the rest is the text. Run with cmake -P; the folder is the argument.
set(dir ${CMAKE_ARGV3})
string(ASCII 1 dot)
string(ASCII 129 comma)
file(WRITE ${dir}/number.txt "${dot} -12.5e3 ")
file(WRITE ${dir}/number_comma.txt "${comma}3,25")
file(WRITE ${dir}/integer.txt "${dot}$7FFFFFFF")
file(WRITE ${dir}/lines.txt "${dot}one\r\ntwo\nthree\r")
file(WRITE ${dir}/picture.txt "${dot}#,##0.00;(#,##0.00);'zero'")
file(WRITE ${dir}/scientific.txt "${comma}0.000E+00")
file(WRITE ${dir}/date.txt "${dot}dddd, d. mmmm yyyy hh:nn:ss.zzz am/pm c")
file(WRITE ${dir}/time.txt "${dot} 2:05:07.250 pm ")
file(WRITE ${dir}/time_comma.txt "${comma}14:30:15,5")
