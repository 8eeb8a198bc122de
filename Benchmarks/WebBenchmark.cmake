# The peer of the web requests: a bare libcurl easy handle writing into a std::string.
target_link_libraries(${BENCH_TARGET} PRIVATE CURL::libcurl)
