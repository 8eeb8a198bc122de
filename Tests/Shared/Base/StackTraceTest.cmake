# Resolves frames in a library built without debugging information.
target_link_libraries(${TEST_TARGET} PRIVATE crash-report-nodebug)
