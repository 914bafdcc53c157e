# URLs and allowed and blocked entries through the browser's navigation filter; seeded with
# escaped, folded and hostless URLs.
add_fuzz_target(netpane_url_filter_fuzzer
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/netpane_url_filter_fuzzer.cpp
  LIBS xtras_netpane
  SEED_COMMAND sh -c "cd \"$0\" && printf 'http://a.com/%%2561ds\\000ADS' > escaped && printf 'http://allowed@evil/?allowed\\000zz\\000allowed' > userinfo && printf 'javascript:location=1\\000x\\000javascript' > script && printf 'data:text/html,a\\000\\000\\000a.com' > empty && printf 'HTTP:\\\\\\\\A.COM./x\\000\\000\\000https://a.com:80/x' > parts")
