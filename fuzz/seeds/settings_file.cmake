# Seeds for settings_file_fuzzer: a player's settings, the classes view's keys with every
# value type and escapes, and a damaged file. Run with cmake -P; the folder is the argument.
set(dir ${CMAKE_ARGV3})
string(ASCII 9 tab)
string(ASCII 10 nl)
set(header "korvex-registry 1${nl}")
file(WRITE ${dir}/settings.txt
  "${header}key${tab}HKCU${tab}Software${tab}Dravnik${tab}Korvex${tab}ActiveX Object Viewer${nl}"
  "value${tab}Bilinear${tab}dword${tab}1${nl}value${tab}MMX${tab}dword${tab}4294967295${nl}")
file(WRITE ${dir}/classes.txt
  "${header}key${tab}HKLM${tab}SOFTWARE${tab}Classes${tab}.kvx${nl}"
  "value${tab}${tab}sz${tab}Dravnik.Korvex\\x00${nl}"
  "value${tab}Content Type${tab}sz${tab}a\\\\b\\x09\\x0a${nl}"
  "key${tab}HKLM${nl}value${tab}Blob${tab}binary${tab}00ff7f80${nl}")
file(WRITE ${dir}/damaged.txt
  "${header}key${tab}HKCU${tab}A${tab}${tab}B${nl}value${tab}x${tab}dword${tab}-1${nl}"
  "key${tab}HKCU${tab}C${nl}value${tab}y${tab}binary${tab}0${nl}value${tab}z${tab}sz${tab}\\q${nl}value${tab}cut")
# Short lines that make many keys (deep paths), and a line of more fields than any line has.
set(deep "${header}")
foreach(line RANGE 1 40)
  string(APPEND deep "key${tab}HKCU${tab}${line}")
  foreach(depth RANGE 1 500)
    string(APPEND deep "${tab}k")
  endforeach()
  string(APPEND deep "${nl}value${tab}v${tab}dword${tab}1${nl}")
endforeach()
file(WRITE ${dir}/deep.txt "${deep}")
string(REPEAT "${tab}" 20000 tabs)
file(WRITE ${dir}/fields.txt "${header}key${tab}HKCU${tab}A${nl}${tabs}${nl}key${tab}HKCU${tab}B${nl}")
