# The content the program ships lies committed in the repository's Content folder (ZELK2_CONTENT_DIR),
# laid out as it is installed; the program run from the repository's folder reads it from there.
# Every file in it is written by a generator of scripts/ from sources in the repository and Debian
# packages:
#   - the two bitmap fonts: scripts/generate-fonts.cpp, from Debian's DejaVu Sans Bold through FreeType;
#   - the menus' metadata "Metadata/UI/MainMenu.res" and the sheets it names that are drawn rather
#     than converted: scripts/generate-menu-content.cpp, from the menus' table
#     (Sources/Zelk2/UI/Menu/Core/MenuContent.h), with the gamepad glyphs shaped by their table
#     (Sources/Zelk2/UI/Menu/Core/GamepadGlyphs.txt);
#   - the loading screen's metadata "Metadata/UI/Loading.res" and its icon:
#     scripts/generate-loading-content.cpp (cmake/Zelk2LoadingContent.cmake);
#   - the HUD's metadata "Metadata/UI/HUD.res" and its drawn sheets: scripts/generate-hud-content.cpp
#     (cmake/Zelk2HudContent.cmake), from the HUD's table (Sources/Zelk2/UI/HUDContent.h).
# The build runs the generators into <build>/GeneratedContent (ZELK2_GENERATED_CONTENT, target
# zelk2_generated_content), where Tests/Zelk2/ShippedContentTest compares them with the committed
# files; the target zelk2_update_content (`make content`) copies them into Content/ to be committed.
# `cmake --install` puts the program and Content/ side by side, a portable installation.
find_package(Freetype REQUIRED)
find_file(ZELK2_FONT_FACE DejaVuSans-Bold.ttf PATHS /usr/share/fonts/truetype/dejavu NO_DEFAULT_PATH REQUIRED
	DOC "The TrueType face the game's fonts are made from (package fonts-dejavu-core)")

set(ZELK2_CONTENT_DIR ${PROJECT_SOURCE_DIR}/Content CACHE INTERNAL "The content the program ships, committed")
set(ZELK2_GENERATED_CONTENT ${CMAKE_BINARY_DIR}/GeneratedContent CACHE INTERNAL "The shipped content as its generators write it now")

# The generators write with the game's own headers and pixel coding, compiled in from the sources.
add_executable(zelk2_font_generator
	${PROJECT_SOURCE_DIR}/scripts/generate-fonts.cpp
	${PROJECT_SOURCE_DIR}/Sources/Zelk2/ContentFileHeader.cpp
	${PROJECT_SOURCE_DIR}/Sources/Zelk2/Resources/QoiCodec.cpp)
target_link_libraries(zelk2_font_generator PRIVATE haxel Freetype::Freetype)

add_executable(zelk2_menu_content_generator
	${PROJECT_SOURCE_DIR}/scripts/generate-menu-content.cpp
	${PROJECT_SOURCE_DIR}/Sources/Zelk2/Compatibility/QoiChunks.cpp
	${PROJECT_SOURCE_DIR}/Sources/Zelk2/Resources/QoiCodec.cpp)
target_include_directories(zelk2_menu_content_generator PRIVATE ${PROJECT_SOURCE_DIR}/Sources ${ZELK2_GENERATED_INCLUDE})
target_link_libraries(zelk2_menu_content_generator PRIVATE haxel)

set(_fonts ${ZELK2_GENERATED_CONTENT}/Animations/UI/font_small.font ${ZELK2_GENERATED_CONTENT}/Animations/UI/font_medium.font)
add_custom_command(
	OUTPUT ${_fonts}
	COMMAND ${CMAKE_COMMAND} -E make_directory ${ZELK2_GENERATED_CONTENT}/Animations/UI
	# A sanitized build's generator would report FreeType's allocations kept until exit as leaks.
	COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 $<TARGET_FILE:zelk2_font_generator> ${ZELK2_FONT_FACE}
		${ZELK2_GENERATED_CONTENT}/Animations/UI
	DEPENDS zelk2_font_generator ${ZELK2_FONT_FACE}
	COMMENT "Generating the game's bitmap fonts"
	VERBATIM)

# The menu generator's files follow its table; the stamp stands for all of them.
set(_menu_stamp ${CMAKE_BINARY_DIR}/GeneratedContent.menu.stamp)
add_custom_command(
	OUTPUT ${_menu_stamp}
	COMMAND $<TARGET_FILE:zelk2_menu_content_generator> ${ZELK2_GENERATED_CONTENT}
	COMMAND ${CMAKE_COMMAND} -E touch ${_menu_stamp}
	DEPENDS zelk2_menu_content_generator
	COMMENT "Generating the menus' metadata and sheets"
	VERBATIM)

add_custom_target(zelk2_generated_content ALL DEPENDS ${_fonts} ${_menu_stamp})
include(Zelk2LoadingContent)
include(Zelk2HudContent)
include(Zelk2ActorContent)
add_custom_target(zelk2_update_content
	COMMAND ${CMAKE_COMMAND} -E copy_directory ${ZELK2_GENERATED_CONTENT} ${ZELK2_CONTENT_DIR}
	DEPENDS zelk2_generated_content
	COMMENT "Copying the generated content into ${ZELK2_CONTENT_DIR}"
	VERBATIM)

install(TARGETS zelk2 RUNTIME DESTINATION .)
install(DIRECTORY ${ZELK2_CONTENT_DIR}/ DESTINATION Content PATTERN README.md EXCLUDE)
