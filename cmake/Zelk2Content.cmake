# The content the program ships. The files of the repository's Content folder are taken as they are
# (its README.md stays behind); the two bitmap fonts are made at build time by scripts/generate-fonts.cpp
# from Debian's DejaVu Sans Bold through FreeType, and the loading screen's metadata and icon by
# scripts/generate-loading-content.cpp (cmake/Zelk2LoadingContent.cmake). Everything is staged in
# ${ZELK2_CONTENT_STAGE} (<build>/ContentStage/Content), where the tests that start the program
# find it; `cmake --install` puts the program and that folder side by side, a portable installation.
find_package(Freetype REQUIRED)
find_file(ZELK2_FONT_FACE DejaVuSans-Bold.ttf PATHS /usr/share/fonts/truetype/dejavu NO_DEFAULT_PATH REQUIRED
	DOC "The TrueType face the game's fonts are made from (package fonts-dejavu-core)")

set(ZELK2_CONTENT_STAGE ${CMAKE_BINARY_DIR}/ContentStage/Content CACHE INTERNAL "The content the program ships, staged by the build")

# The generator writes with the game's own header and pixel coding, compiled in from the sources.
add_executable(zelk2_font_generator
	${PROJECT_SOURCE_DIR}/scripts/generate-fonts.cpp
	${PROJECT_SOURCE_DIR}/Sources/Zelk2/ContentFileHeader.cpp
	${PROJECT_SOURCE_DIR}/Sources/Zelk2/Resources/QoiCodec.cpp)
target_link_libraries(zelk2_font_generator PRIVATE haxel Freetype::Freetype)

set(_fonts ${ZELK2_CONTENT_STAGE}/Animations/UI/font_small.font ${ZELK2_CONTENT_STAGE}/Animations/UI/font_medium.font)
add_custom_command(
	OUTPUT ${_fonts}
	COMMAND ${CMAKE_COMMAND} -E make_directory ${ZELK2_CONTENT_STAGE}/Animations/UI
	# A sanitized build's generator would report FreeType's allocations kept until exit as leaks.
	COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 $<TARGET_FILE:zelk2_font_generator> ${ZELK2_FONT_FACE}
		${ZELK2_CONTENT_STAGE}/Animations/UI
	DEPENDS zelk2_font_generator ${ZELK2_FONT_FACE}
	COMMENT "Generating the game's bitmap fonts"
	VERBATIM)

file(GLOB_RECURSE _content_files CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}/Content ${PROJECT_SOURCE_DIR}/Content/*)
list(REMOVE_ITEM _content_files README.md)
set(_staged ${_fonts})
foreach(f IN LISTS _content_files)
	add_custom_command(
		OUTPUT ${ZELK2_CONTENT_STAGE}/${f}
		COMMAND ${CMAKE_COMMAND} -E copy_if_different ${PROJECT_SOURCE_DIR}/Content/${f} ${ZELK2_CONTENT_STAGE}/${f}
		DEPENDS ${PROJECT_SOURCE_DIR}/Content/${f}
		VERBATIM)
	list(APPEND _staged ${ZELK2_CONTENT_STAGE}/${f})
endforeach()
add_custom_target(zelk2_content ALL DEPENDS ${_staged})
include(Zelk2LoadingContent)

install(TARGETS zelk2 RUNTIME DESTINATION .)
install(DIRECTORY ${ZELK2_CONTENT_STAGE}/ DESTINATION Content)
