# Seeds for net_url_fuzzer: a base, a line break, a reference. Run with cmake -P; the folder is
# the argument.
set(dir ${CMAKE_ARGV3})
file(WRITE ${dir}/dots.txt "http://a/b/c/d;p?q\n../../../g")
file(WRITE ${dir}/authority.txt "https://h:8080/x/\n//other/y?z#f")
file(WRITE ${dir}/file.txt "file:///srv/a%20b/page.html\nobj/scene%2Ekvx")
file(WRITE ${dir}/localhost.txt "FILE://localhost/tmp/100%\n%zz/./..")
