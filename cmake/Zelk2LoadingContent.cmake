# The loading screen's shipped content: the metadata "Metadata/UI/Loading.res" and the icon's sheet,
# written by scripts/generate-loading-content.cpp from the screen's table
# (Sources/Zelk2/UI/LoadingContent.h) into the generated content (cmake/Zelk2Content.cmake), which
# is compared with the committed Content/. Kept apart from the fonts' and menus' rules;
# zelk2_generated_content waits for it.
add_executable(zelk2_loading_content_generator
	${PROJECT_SOURCE_DIR}/scripts/generate-loading-content.cpp
	${PROJECT_SOURCE_DIR}/Sources/Zelk2/Compatibility/QoiChunks.cpp
	${PROJECT_SOURCE_DIR}/Sources/Zelk2/Resources/QoiCodec.cpp)
target_include_directories(zelk2_loading_content_generator PRIVATE ${PROJECT_SOURCE_DIR}/Sources)
target_link_libraries(zelk2_loading_content_generator PRIVATE haxel)

set(_loading_content
	${ZELK2_GENERATED_CONTENT}/Metadata/UI/Loading.res
	${ZELK2_GENERATED_CONTENT}/Animations/UI/loading_icon.aura)
add_custom_command(
	OUTPUT ${_loading_content}
	COMMAND $<TARGET_FILE:zelk2_loading_content_generator> ${ZELK2_GENERATED_CONTENT}
	DEPENDS zelk2_loading_content_generator
	COMMENT "Generating the loading screen's metadata and icon"
	VERBATIM)
add_custom_target(zelk2_loading_content DEPENDS ${_loading_content})
add_dependencies(zelk2_generated_content zelk2_loading_content)
