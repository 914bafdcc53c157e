# What a page of huge or of many OBJECTs costs plenar-host: its peak memory, headless.
add_plenar_host_bench(host_page_pixels_bench)
