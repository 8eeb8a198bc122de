# Sets options on the native handle directly (a test certificate authority).
target_link_libraries(${TEST_TARGET} PRIVATE CURL::libcurl)
