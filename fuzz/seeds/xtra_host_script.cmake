# Seeds for xtra_host_script_fuzzer: a script of every kind of line, and a broken one. Run
# with cmake -P; the folder is the argument.
set(dir ${CMAKE_ARGV3})
file(WRITE ${dir}/all.txt "load x.so\nmember m TestAsset 3\nsprite s m 1 2 3 4\nset m startURL \"http://127.0.0.1:\${PORT}/a.html\"\ncall s Navigate \"a b\" 1.5 #x void\nwait s lastevent \"DocumentComplete\" 500\ndialog ok check:3 text:4=a select:5=1 down:1,2\nframe 2\nrun 100\nsave m f 12\nthumb m 4 2 t.png\nevent s 1 2 3\n")
file(WRITE ${dir}/bad.txt "# c\n\nmember m T\nget m \${X\n")
