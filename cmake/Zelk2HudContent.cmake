# The HUD's shipped content: the metadata "Metadata/UI/HUD.res" and the sheets it names that are
# drawn rather than converted (touch buttons, the weapon wheel's texture, pointer and glow, the
# timer, gem, coin and score icons, the Reforged health bar), written by scripts/generate-hud-content.cpp
# from the HUD's table (Sources/Zelk2/UI/HUDContent.h) into the generated content
# (cmake/Zelk2Content.cmake), which is compared with the committed Content/.
add_executable(zelk2_hud_content_generator
	${PROJECT_SOURCE_DIR}/scripts/generate-hud-content.cpp
	${PROJECT_SOURCE_DIR}/Sources/Zelk2/Compatibility/QoiChunks.cpp
	${PROJECT_SOURCE_DIR}/Sources/Zelk2/Resources/QoiCodec.cpp)
target_include_directories(zelk2_hud_content_generator PRIVATE ${PROJECT_SOURCE_DIR}/Sources)
target_link_libraries(zelk2_hud_content_generator PRIVATE haxel)

# The generator's files follow its table; the stamp stands for all of them.
set(_hud_stamp ${CMAKE_BINARY_DIR}/GeneratedContent.hud.stamp)
add_custom_command(
	OUTPUT ${_hud_stamp}
	COMMAND $<TARGET_FILE:zelk2_hud_content_generator> ${ZELK2_GENERATED_CONTENT}
	COMMAND ${CMAKE_COMMAND} -E touch ${_hud_stamp}
	DEPENDS zelk2_hud_content_generator
	COMMENT "Generating the HUD's metadata and sheets"
	VERBATIM)
add_custom_target(zelk2_hud_content DEPENDS ${_hud_stamp})
add_dependencies(zelk2_generated_content zelk2_hud_content)
