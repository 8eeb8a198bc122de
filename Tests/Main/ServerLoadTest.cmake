# Starts the built program and both load drivers.
target_compile_definitions(${TEST_TARGET} PRIVATE ZELK2_PROGRAM="${CMAKE_BINARY_DIR}/zelk2" LOAD_DRIVER="$<TARGET_FILE:load-driver>"
	WS_LOAD_DRIVER="$<TARGET_FILE:ws-load-driver>")
add_dependencies(${TEST_TARGET} zelk2 load-driver ws-load-driver)
# The level fixture writers pack their bodies with zlib themselves.
target_link_libraries(${TEST_TARGET} PRIVATE ZLIB::ZLIB)
