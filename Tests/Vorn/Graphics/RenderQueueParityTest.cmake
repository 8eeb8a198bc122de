# The scenes draw with the game's palette programs, through the configured renderer's scene target
# (Tests/Vorn/Graphics/RHI/<renderer>/SceneTarget.h). Every build writes its renderings into one
# folder per renderer under ZELK2_SCENE_RENDERINGS_DIR, which all build folders of the worktree
# share, so that the Vulkan build finds the OpenGL build's renderings there.
set(ZELK2_SCENE_RENDERINGS_DIR "${CMAKE_SOURCE_DIR}/build-scene-renderings" CACHE PATH "Where the render queue's scene tests write their renderings")
target_include_directories(${TEST_TARGET} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/Vorn/Graphics/RHI/${ZELK2_RENDERER})
target_link_libraries(${TEST_TARGET} PRIVATE zelk2game)
target_compile_definitions(${TEST_TARGET} PRIVATE ZELK2_SCENE_RENDERINGS="${ZELK2_SCENE_RENDERINGS_DIR}" ZELK2_SCENE_RENDERER="${ZELK2_RENDERER}")
