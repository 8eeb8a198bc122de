# The loading screen's shipped content: the metadata "Metadata/UI/Loading.res" and the icon's sheet,
# written by scripts/generate-loading-content.cpp from the screen's table
# (Sources/Zelk2/UI/LoadingContent.h) into the content stage at build time. Kept apart from the
# fonts' rules; zelk2_content waits for it.
add_executable(zelk2_loading_content_generator
	${PROJECT_SOURCE_DIR}/scripts/generate-loading-content.cpp
	${PROJECT_SOURCE_DIR}/Sources/Zelk2/Compatibility/QoiChunks.cpp
	${PROJECT_SOURCE_DIR}/Sources/Zelk2/Resources/QoiCodec.cpp)
target_include_directories(zelk2_loading_content_generator PRIVATE ${PROJECT_SOURCE_DIR}/Sources)
target_link_libraries(zelk2_loading_content_generator PRIVATE haxel)

set(_loading_content
	${ZELK2_CONTENT_STAGE}/Metadata/UI/Loading.res
	${ZELK2_CONTENT_STAGE}/Animations/UI/loading_icon.aura)
add_custom_command(
	OUTPUT ${_loading_content}
	COMMAND $<TARGET_FILE:zelk2_loading_content_generator> ${ZELK2_CONTENT_STAGE}
	DEPENDS zelk2_loading_content_generator
	COMMENT "Generating the loading screen's metadata and icon"
	VERBATIM)
add_custom_target(zelk2_loading_content DEPENDS ${_loading_content})
add_dependencies(zelk2_content zelk2_loading_content)
