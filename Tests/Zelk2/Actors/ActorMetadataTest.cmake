# Reads the committed content and runs the actors' metadata generator on edited mapping sources.
target_compile_definitions(${TEST_TARGET} PRIVATE ZELK2_CONTENT_DIR="${ZELK2_CONTENT_DIR}" ZELK2_ACTOR_MAPPING="${ZELK2_ACTOR_MAPPING}"
	ZELK2_ACTOR_CONTENT_GENERATOR="$<TARGET_FILE:zelk2_actor_content_generator>")
add_dependencies(${TEST_TARGET} zelk2_actor_content_generator)
