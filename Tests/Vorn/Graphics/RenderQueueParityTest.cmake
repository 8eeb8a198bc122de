# The scenes draw with the game's palette programs, through the configured renderer's scene target
# (Tests/Vorn/Graphics/RHI/<renderer>/SceneTarget.h). Every build writes its renderings into one
# folder per renderer under ZELK2_SCENE_RENDERINGS_DIR, which all build folders of the worktree
# share, so that the Vulkan build finds the OpenGL build's renderings there.
set(ZELK2_SCENE_RENDERINGS_DIR "${CMAKE_SOURCE_DIR}/build-scene-renderings" CACHE PATH "Where the render queue's scene tests write their renderings")
target_include_directories(${TEST_TARGET} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/Vorn/Graphics/RHI/${ZELK2_RENDERER})
target_link_libraries(${TEST_TARGET} PRIVATE zelk2game)
target_compile_definitions(${TEST_TARGET} PRIVATE ZELK2_SCENE_RENDERINGS="${ZELK2_SCENE_RENDERINGS_DIR}" ZELK2_SCENE_RENDERER="${ZELK2_RENDERER}")
# Each rendering is stamped with the state of the sources that drew it (cmake/SourceState.cmake,
# hashed again at every build), so that the Vulkan build never compares with an OpenGL rendering of
# other sources.
set(_state_header ${CMAKE_CURRENT_BINARY_DIR}/${TEST_TARGET}_SourceState/SceneSourceState.h)
add_custom_target(${TEST_TARGET}_SourceState
	COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -DOUTPUT=${_state_header} -P ${CMAKE_SOURCE_DIR}/cmake/SourceState.cmake
	BYPRODUCTS ${_state_header}
	VERBATIM)
add_dependencies(${TEST_TARGET} ${TEST_TARGET}_SourceState)
target_include_directories(${TEST_TARGET} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${TEST_TARGET}_SourceState)
