# The frames a page draws with its control OBJECT shown beside hidden, through the
# plenar-host program and the real control library, on pages that grow or keep changing.
add_plenar_host_bench(host_page_frames_bench)
