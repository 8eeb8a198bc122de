# Runs the program through the program driver, which brings the staged content and the screen read-back.
target_link_libraries(${TEST_TARGET} PRIVATE programdriver)
