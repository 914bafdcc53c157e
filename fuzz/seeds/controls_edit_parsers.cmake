# Seeds for controls_edit_parsers_fuzzer: a selector byte (parser, radix or pattern, and
# separators), a pattern for the date and currency parsers up to a newline, then the text.
# Run with cmake -P; the folder is the argument.
set(dir ${CMAKE_ARGV3})
function(seed name selector body)
  string(ASCII ${selector} byte)
  file(WRITE ${dir}/${name}.txt "${byte}${body}")
endfunction()
seed(date_custom 2 "dd/mm/yyyy\n31.02.2004")
seed(date_names 54 "ddd, d. mmmm yy\nMon, 7. June 04")
seed(date_edit 130 "d/mmm/yyyy\n5 /Mar/2004")
seed(date_german 48 "dd/mmmm/yyyy\n05.März     .2004")
seed(currency 3 "(¤1,1)\n($1,234.50)")
seed(currency_german 83 "-1,1 ¤\n-1.234,50 €")
seed(int_hex 57 "\n-7FFFFFFFFFFFFFFF")
seed(float_binary 1 "\n-101.0101")
