# Draws the icon the build ships (the content stage); the canvas fixture's font writer packs with zlib.
target_compile_definitions(${TEST_TARGET} PRIVATE ZELK2_CONTENT_STAGE="${ZELK2_CONTENT_STAGE}")
add_dependencies(${TEST_TARGET} zelk2_content)
target_link_libraries(${TEST_TARGET} PRIVATE ZLIB::ZLIB)
