# Runs the program through the program driver.
target_link_libraries(${TEST_TARGET} PRIVATE programdriver)
