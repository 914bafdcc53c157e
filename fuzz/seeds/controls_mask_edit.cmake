# Seeds for controls_mask_edit_fuzzer, the edits' test cases as byte runs. Set-up: the
# edit and its mode (low four bits modulo 10; 0x20 a spin edit of that number type), the
# radix (below 0x80 decimal), the decimals (modulo 5), the locale (modulo 3: C, en_US,
# de_DE), the suffix length (modulo 4) and the suffix, the pattern up to a newline. Then
# operations, a byte modulo 12 each ("0" type, "1" type a run, "2" key, "3" paste, "5"
# select all, "6" wheel, "7" step, "8" leave, ":" spin button) with their arguments.
# Run with cmake -P; the folder is the argument.
set(dir ${CMAKE_ARGV3})
# A float with a unit: typed, stepped up, left.
file(WRITE ${dir}/float_typing.txt "BJBBC cm\n1412.5268")
# A fixed number with two decimals, re-typed over a full selection; Backspace, Delete.
file(WRITE ${dir}/fixed_retype.txt "CJCB@\n5072021")
# A German currency amount: typed, a second separator, a paste.
file(WRITE ${dir}/currency_german.txt "EJCA@\n51412340,053#9,9")
# The pattern 99!A: digits and a letter, Backspace, leaving with a blank required place.
file(WRITE ${dir}/pattern.txt "HJBB@99!A\n1312B208")
# A spin edit of floats stepped by 0.1: keys, the wheel, a step, the button, leaving.
file(WRITE ${dir}/spin_float.txt "aJBB@\n262667A:8")
