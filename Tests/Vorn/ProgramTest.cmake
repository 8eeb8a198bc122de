# Starts the built program itself.
target_compile_definitions(${TEST_TARGET} PRIVATE ZELK2_PROGRAM="${CMAKE_BINARY_DIR}/zelk2")
add_dependencies(${TEST_TARGET} zelk2)
