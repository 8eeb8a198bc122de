# Compares the committed content with what the build's generators write.
target_compile_definitions(${TEST_TARGET} PRIVATE ZELK2_CONTENT_DIR="${ZELK2_CONTENT_DIR}" ZELK2_GENERATED_CONTENT="${ZELK2_GENERATED_CONTENT}")
add_dependencies(${TEST_TARGET} zelk2_generated_content)
