# Seeds for controls_text_decode: values as the ini control stores them. Run with
# cmake -P; the folder is the argument.
set(dir ${CMAKE_ARGV3})
file(WRITE ${dir}/abc.txt "3:HF9S")
file(WRITE ${dir}/abcd.txt "4:HF9SI20P")
file(WRITE ${dir}/empty.txt "0:8200")
file(WRITE ${dir}/truncated.txt "4:HF9SI2")
