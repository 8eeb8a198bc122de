# Starts the built program and the load driver.
target_compile_definitions(${TEST_TARGET} PRIVATE ZELK2_PROGRAM="${CMAKE_BINARY_DIR}/zelk2" LOAD_DRIVER="$<TARGET_FILE:load-driver>")
add_dependencies(${TEST_TARGET} zelk2 load-driver)
