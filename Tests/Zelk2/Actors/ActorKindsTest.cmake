# Runs the generator of the list of actor kinds on edited lists.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
target_compile_definitions(${TEST_TARGET} PRIVATE ZELK2_PYTHON="${Python3_EXECUTABLE}"
	ZELK2_ACTOR_KINDS_GENERATOR="${PROJECT_SOURCE_DIR}/scripts/generate-actor-kinds.py" ZELK2_ACTOR_KINDS="${ZELK2_ACTOR_KINDS}"
	ZELK2_ACTORS_FOLDER="${PROJECT_SOURCE_DIR}/Sources/Zelk2/Actors")
