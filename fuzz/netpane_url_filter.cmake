# URLs and allowed and blocked entries through the browser's navigation filter, compared with
# libcurl's reading of the same URL; seeded with escaped, folded, hostless and respelt URLs.
find_package(CURL REQUIRED)
add_fuzz_target(netpane_url_filter_fuzzer
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/netpane_url_filter_fuzzer.cpp
  LIBS xtras_netpane CURL::libcurl
  SEED_COMMAND sh -c "cd \"$0\" && printf 'http://a.com/%%2561ds\\000ADS' > escaped && printf 'http://allowed@evil/?allowed\\000zz\\000allowed' > userinfo && printf 'javascript:location=1\\000x\\000javascript' > script && printf 'data:text/html,a\\000\\000\\000a.com' > empty && printf 'HTTP:\\\\\\\\A.COM./x\\000\\000\\000https://a.com:80/x' > parts && printf 'http://allowed.example%%252f@0x7f.1/x/..%%2fads\\000127.0.0.1\\000allowed.example' > respelt && printf 'http://[::ffff:7f00:1]:80/a\\\\..\\\\ads\\000evil.example/ads' > mapped && printf 'HTTP://EVIL.EXAMPLE:080/.//%%2fads.html\\000evil.example/ads' > folded && printf 'https://a.example/publicity\\000\\000a.example:443/public' > segments && printf 'http://xn--bcher-kva.example/ads.html\\000b\\303\\274cher.example/ads\\000b\\303\\274cher\\343\\200\\202example' > idn && printf 'http://localhost:8000/Ads.html\\000127.0.0.1:8000/ads\\000[::1]' > loopback && printf 'http://a.example/Public/x\\000\\000a.example/public' > pathcase")
