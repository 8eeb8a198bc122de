# Looks at the session implementation, whose header includes libcurl's.
target_link_libraries(${TEST_TARGET} PRIVATE CURL::libcurl)
# The worker thread and the callers share requests and sessions.
set(TEST_LABELS tsan)
