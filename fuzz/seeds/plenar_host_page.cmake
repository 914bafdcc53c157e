# Seeds for plenar_host_page_fuzzer: "0" before a page, "4" before a window's object
# report, "1" before a headless script, "3" before a window script. Run with cmake -P;
# the folder is the argument.
set(dir ${CMAKE_ARGV3})
file(WRITE ${dir}/page.txt "0<html><body><object id=plenar classid=\"clsid:EB4C1A34-9488-42EC-8ED4-A74F221762D1\" width=640 height=480><param name=SRC value=scene.kvx><param name=BGCOLOR value=FF0000></object><object type=application/x-korvex-object><object type=application/x-korvex-object><param name=a></object></object></body></html>")
file(WRITE ${dir}/object_report.txt "4real 640 480px SRC a%20b.kvx %20 x BgColor FF0000\n%20 50%25 -3\nbroken%2 1 2")
file(WRITE ${dir}/script.txt "1# test\nwait-loaded 500\nselect x\ndrag left 1 2 30 40 5 shift+ctrl\nkey-down F12\ncall TriggerEvent \"a \\\"b\\\"\" 3\nmenu 40005\ndialog default\n")
file(WRITE ${dir}/window_script.txt "3js \"document.title\"\nuser-mode on\nsnapshot out.png\n")
