# Seeds for host_url_record_fuzzer: base URLs of each shape (the fuzzer takes what follows a
# NUL byte as the relative URL). Run with cmake -P; the folder is the argument.
set(dir ${CMAKE_ARGV3})
file(WRITE ${dir}/rfc.txt "http://a/b/c/d;p?q#f")
file(WRITE ${dir}/dots.txt "s://h/a/b/c.co")
file(WRITE ${dir}/windows.txt "C:\\models\\car.co")
file(WRITE ${dir}/empty_authority.txt "s:///C:/dir/a.kvx#x?y;z")
