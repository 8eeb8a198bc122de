# The actors' shipped metadata: "Metadata/<path>.res" for every path an actor class or the level
# start may request, written by scripts/generate-actor-content.cpp from the classes' content tables
# (Sources/Zelk2/Actors/ActorContentList.h) and the mapping source (Sources/Zelk2/Actors/ActorMetadata.txt),
# with the sheet and sample names of the legacy conversion's own tables, into the generated content
# (cmake/Zelk2Content.cmake). The generator links the game's library for those tables and headers.
add_executable(zelk2_actor_content_generator ${PROJECT_SOURCE_DIR}/scripts/generate-actor-content.cpp)
target_link_libraries(zelk2_actor_content_generator PRIVATE zelk2game)

set(ZELK2_ACTOR_MAPPING ${PROJECT_SOURCE_DIR}/Sources/Zelk2/Actors/ActorMetadata.txt CACHE INTERNAL "The mapping source of the actors' metadata")
# What the generator decided, row by row (sheet or sample and the editions that have it), for the tests.
set(ZELK2_ACTOR_CONTENT_DECISIONS ${CMAKE_BINARY_DIR}/ActorContentDecisions.txt CACHE INTERNAL "The actor metadata generator's decisions")
set(_actor_stamp ${CMAKE_BINARY_DIR}/GeneratedContent.actors.stamp)
add_custom_command(
	OUTPUT ${_actor_stamp} ${ZELK2_ACTOR_CONTENT_DECISIONS}
	COMMAND $<TARGET_FILE:zelk2_actor_content_generator> ${ZELK2_ACTOR_MAPPING} ${ZELK2_GENERATED_CONTENT} ${ZELK2_ACTOR_CONTENT_DECISIONS}
	COMMAND ${CMAKE_COMMAND} -E touch ${_actor_stamp}
	DEPENDS zelk2_actor_content_generator ${ZELK2_ACTOR_MAPPING}
	COMMENT "Generating the actors' metadata"
	VERBATIM)
add_custom_target(zelk2_actor_content DEPENDS ${_actor_stamp})
add_dependencies(zelk2_generated_content zelk2_actor_content)
