# Reads the fonts the build stages with the shipped content.
target_compile_definitions(${TEST_TARGET} PRIVATE ZELK2_CONTENT_STAGE="${ZELK2_CONTENT_STAGE}")
add_dependencies(${TEST_TARGET} zelk2_content)
