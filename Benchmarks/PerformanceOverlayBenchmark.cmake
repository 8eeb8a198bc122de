# Draws with the shipped small font through the OpenGL stage of the sprite benchmarks: the OpenGL build only.
target_compile_definitions(${BENCH_TARGET} PRIVATE ZELK2_CONTENT_DIR="${ZELK2_CONTENT_DIR}")
if(NOT ZELK2_RENDERER STREQUAL "GL")
	set_target_properties(${BENCH_TARGET} PROPERTIES EXCLUDE_FROM_ALL TRUE)
endif()
