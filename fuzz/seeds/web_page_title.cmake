# Seeds for web_page_title_fuzzer. Run with cmake -P; the folder is the argument.
set(dir ${CMAKE_ARGV3})
file(WRITE ${dir}/page.html "<html><head><title> A  page\ttitle </title></head><body><p>x</p></body></html>")
file(WRITE ${dir}/nested.html "<div><svg><title>inner</title></svg><title>&amp;&#x1F600;</title><frameset><frame src=a>")
file(WRITE ${dir}/broken.html "<title><!-- <title>x</title> --><script>document.title='y'</script>")
