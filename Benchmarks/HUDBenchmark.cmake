# Draws the HUD over the shipped content through the OpenGL stage of the sprite benchmarks: the OpenGL
# build only. The level is written with the tests' level file writer and the minimal tile set writer.
target_compile_definitions(${BENCH_TARGET} PRIVATE ZELK2_CONTENT_DIR="${ZELK2_CONTENT_DIR}")
target_include_directories(${BENCH_TARGET} PRIVATE ${PROJECT_SOURCE_DIR}/Tests)
if(NOT ZELK2_RENDERER STREQUAL "GL")
	set_target_properties(${BENCH_TARGET} PROPERTIES EXCLUDE_FROM_ALL TRUE)
endif()
