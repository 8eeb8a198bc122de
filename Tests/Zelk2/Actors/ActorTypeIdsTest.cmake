# Compiles edited copies of the type id table with the build's own compiler.
target_compile_definitions(${TEST_TARGET} PRIVATE ZELK2_ACTOR_TYPE_ID_TABLE="${PROJECT_SOURCE_DIR}/Sources/Zelk2/Actors/ActorTypeIds.h"
	ZELK2_CXX_COMPILER="${CMAKE_CXX_COMPILER}")
